/*
 * Checks the pure rules around file transfer: splitting a multipart body, recognising images by
 * their leading bytes, resolving a Range header against a size, and cleaning names and media types
 * for response headers. Each test passes literal input straight to the functions and compares
 * results, so no server or stored file is involved and the tests share no state.
 */
#include <gtest/gtest.h>

#include "files/fileRules.hpp"
#include "files/multipart.hpp"

using namespace std::string_literals;

using namespace zelto::files;

TEST(Multipart, FindsTheFilePartWithItsNameTypeAndExactBytes) {
  // The second part holds the hard cases: a lower-case header name, escaped quotes and a semicolon
  // inside the quoted filename, and a data line that starts like a delimiter but continues with
  // other characters.
  const std::string body =
      "preamble\r\n--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhi\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\"; c.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nline1\r\n--XyZ-not-a-boundary\r\n\r\n--XyZ--\r\n";
  const auto boundary = multipartBoundary("multipart/form-data; boundary=\"XyZ\"");
  ASSERT_EQ(boundary, "XyZ");
  const auto parts = parseMultipart(body, *boundary);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "note");
  EXPECT_FALSE((*parts)[0].filename);
  EXPECT_EQ((*parts)[1].filename, "a \"b\"; c.txt");
  EXPECT_EQ((*parts)[1].contentType, "text/plain");
  // Of the two line breaks before the closing delimiter, the last belongs to the delimiter and the
  // first stays in the data.
  EXPECT_EQ((*parts)[1].data, "line1\r\n--XyZ-not-a-boundary\r\n");
}

TEST(Multipart, RefusesWhatIsNotMultipartOrIsCutShort) {
  EXPECT_FALSE(multipartBoundary("application/json"));
  EXPECT_FALSE(multipartBoundary("multipart/form-data"));
  EXPECT_FALSE(parseMultipart("--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nno end", "b"));
  EXPECT_FALSE(parseMultipart("nothing here", "b"));
}

TEST(FileRules, SniffsImagesByContentOnly) {
  EXPECT_EQ(sniffImageType(std::string("\x89PNG\r\n\x1a\n....", 12)), "image/png");
  EXPECT_EQ(sniffImageType("\xFF\xD8\xFF\xE0"), "image/jpeg");
  EXPECT_EQ(sniffImageType("GIF89a...."), "image/gif");
  // The s suffix keeps the zero bytes of the size field; as a plain C string the input would end
  // before WEBP.
  EXPECT_EQ(sniffImageType("RIFF\x10\0\0\0WEBPVP8 "s), "image/webp");
  for (const auto& notImage :
       {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "RIFF\x10\0\0\0WAVEfmt "s, "GIF8"s, ""s}) {
    EXPECT_FALSE(sniffImageType(notImage)) << notImage;
  }
}

TEST(FileRules, ByteRanges) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  };
  // Both ends are inclusive, so the last 3 of 10 bytes are 7 to 9. A well-formed range that
  // selects no byte is Unsatisfiable, while a malformed, reversed or multiple one falls back to
  // Whole.
  for (const auto& c : std::vector<Case>{
           {"bytes=0-3", 10, RangeKind::Partial, 0, 3},
           {"bytes=5-", 10, RangeKind::Partial, 5, 9},
           {"bytes=5-100", 10, RangeKind::Partial, 5, 9},
           {"bytes=-3", 10, RangeKind::Partial, 7, 9},
           {"bytes=-30", 10, RangeKind::Partial, 0, 9},
           {"bytes=10-", 10, RangeKind::Unsatisfiable, 0, 0},
           {"bytes=-0", 10, RangeKind::Unsatisfiable, 0, 0},
           {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
           {"bytes=4-2", 10, RangeKind::Whole, 0, 0},
           {"bytes=0-1,4-5", 10, RangeKind::Whole, 0, 0},
           {"items=0-1", 10, RangeKind::Whole, 0, 0},
           {"bytes=x-1", 10, RangeKind::Whole, 0, 0},
           {"", 10, RangeKind::Whole, 0, 0},
       }) {
    const auto r = parseRange(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    if (c.kind == RangeKind::Partial) {
      EXPECT_EQ(r.range.first, c.first) << c.header;
      EXPECT_EQ(r.range.last, c.last) << c.header;
    }
  }
}

TEST(FileRules, NamesAreMadeSafe) {
  EXPECT_EQ(safeFilename("../../etc/passwd"), "passwd");
  EXPECT_EQ(safeFilename("C:\\Users\\me\\report.pdf"), "report.pdf");
  EXPECT_EQ(safeFilename("say %22hi%22.txt"), "say \"hi\".txt");
  EXPECT_EQ(safeFilename("a\r\nb\x01.txt"), "ab.txt");
  EXPECT_EQ(safeFilename(".."), "file");
  EXPECT_EQ(safeFilename(""), "file");
  // The byte 0xff never occurs in UTF-8, and here the whole name gives way to the default,
  // extension included.
  EXPECT_EQ(safeFilename("bad\xff.txt"), "file");
  EXPECT_EQ(safeFilename(std::string(300, 'a')).size(), 255u);
  EXPECT_EQ(safeMediaType("Text/Plain; charset=utf-8"), "text/plain");
  EXPECT_EQ(safeMediaType("text/html\r\nX-Evil: 1"), "application/octet-stream");
  EXPECT_EQ(safeMediaType(""), "application/octet-stream");
}

TEST(FileRules, ContentDispositionCarriesTheExactNameSafely) {
  // In the plain fallback the two-byte é becomes one underscore, as does each quote; the extended
  // form percent-encodes every byte, giving %C3%A9.
  EXPECT_EQ(contentDisposition(false, "résumé \"v2\".pdf"),
            "attachment; filename=\"r_sum_ _v2_.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9%20%22v2%22.pdf");
  EXPECT_EQ(contentDisposition(true, "a;b.png"), "inline; filename=\"a;b.png\"; filename*=UTF-8''a%3Bb.png");
}
