// Pure rules of the service: tokens and ids, slugs and e-mail, paging limits, channel roles,
// mentions, text checks, timestamps, the command line, and the stored encodings of the static files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "core/config.hpp"
#include "core/crypto.hpp"
#include "core/jsonWriter.hpp"
#include "core/rules.hpp"
#include "web/staticFiles.hpp"

using namespace zelto;

// Calls the service's helper functions directly and compares their results, with no server or
// database running. Fixed rules are checked through tables of inputs and expected answers, while
// random tokens, codes and ids are drawn many times and checked for form, uniqueness or order. The
// static file test builds a small directory of its own and removes it at the end, and the JSON
// writer's output is read back by a separate parser.
TEST(Tokens, AreRandomUrlSafeAndStoredOnlyAsAStableHash) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto t = randomToken(32);
    // 32 random bytes are 256 bits. At six bits a character that takes 43 characters, without
    // padding.
    EXPECT_EQ(t.size(), 43u);
    EXPECT_EQ(t.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_TRUE(seen.insert(t).second);
  }
  auto h = hashToken("secret");
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h, hashToken("secret"));
  EXPECT_NE(h, hashToken("secret "));
  EXPECT_EQ(h.find("secret"), std::string::npos);
}

TEST(Tokens, CodesAreSixDigits) {
  for (int i = 0; i < 100; ++i) {
    auto c = randomDigits(6);
    // The length check also covers leading zeros: a code worth 42 has to come out as "000042".
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c.find_first_not_of("0123456789"), std::string::npos);
  }
}

TEST(Tokens, ConstantTimeEqualsComparesWholeValues) {
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  // A shared beginning is not enough; values of different length are unequal.
  EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}

TEST(Ids, AreLowerCaseUuidsOrderedByCreation) {
  std::string previous;
  for (int i = 0; i < 1000; ++i) {
    auto id = newId();
    ASSERT_EQ(id.size(), 36u);
    // Place 14 of the 8-4-4-4-12 layout holds the UUID version, and version 7 puts the time first.
    EXPECT_EQ(id[14], '7');
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    // Many of these ids fall within the same millisecond, so their order cannot rest on the clock
    // value alone. Paging by id relies on this text comparison.
    EXPECT_GT(id, previous) << "ids made later must compare greater";
    previous = id;
  }
}

TEST(Timestamps, AreFixedWidthAndRoundTrip) {
  EXPECT_EQ(isoFromMillis(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(isoFromMillis(1767323045678), "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(millisFromIso("2026-01-02T03:04:05.678Z"), 1767323045678);
  EXPECT_EQ(millisFromIso("2026-01-02T03:04:05Z"), 1767323045000);
  // A fraction is read as a decimal, so ".6" means 600 milliseconds and not 6. The offset +00:00
  // counts the same as Z.
  EXPECT_EQ(millisFromIso("2026-01-02T03:04:05.6+00:00"), 1767323045600);
  // Text that does not fit the format gives -1. That includes month 13, a point with no digits
  // after it and extra characters at the end.
  for (const char* bad : {"", "yesterday", "2026-13-02T03:04:05Z", "2026-01-02 03:04:05Z",
                          "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05Zjunk"})
    EXPECT_EQ(millisFromIso(bad), -1) << bad;
}

TEST(Rules, Slugs) {
  struct Case {
    const char* slug;
    bool valid;
  } cases[] = {{"acme-inc", true}, {"a", true},      {"team42", true}, {"", false},
               {"-acme", false},   {"acme-", false}, {"Acme", false},  {"ac me", false},
               {"acmé", false},    {"a/b", false},   {"x';--", false}};
  for (auto c : cases) EXPECT_EQ(rules::isValidSlug(c.slug), c.valid) << c.slug;
  // Each character here is allowed, so this slug is refused for its length alone.
  EXPECT_FALSE(rules::isValidSlug(std::string(65, 'a')));
}

TEST(Rules, Emails) {
  // Outer white space is dropped and the whole address is lowered, the part before the @ too, so
  // different spellings of an address compare equal.
  EXPECT_EQ(rules::normalizeEmail("  Ann@Example.COM \n"), "ann@example.com");
  for (const char* ok : {"a@b.co", "first.last+tag@sub.example.org"})
    EXPECT_TRUE(rules::isPlausibleEmail(ok)) << ok;
  // The last entry matters because a line break inside an address could add a header line to a
  // mail.
  for (const char* bad :
       {"", "a", "a@b", "@b.co", "a@.co", "a@b.", "a b@c.de", "a@b@c.de", "a@b.co\r\nBcc: x"})
    EXPECT_FALSE(rules::isPlausibleEmail(bad)) << bad;
}

TEST(Rules, PageLimit) {
  // No limit and an empty one both mean 50, and numbers above 100 are cut to 100. Text that is not
  // a positive whole number gives nullopt instead of the default. So does a number too large for
  // an int, though 5000 is merely cut.
  EXPECT_EQ(rules::pageLimit(std::nullopt), 50);
  EXPECT_EQ(rules::pageLimit(std::string("")), 50);
  EXPECT_EQ(rules::pageLimit(std::string("1")), 1);
  EXPECT_EQ(rules::pageLimit(std::string("100")), 100);
  EXPECT_EQ(rules::pageLimit(std::string("5000")), 100);
  for (const char* bad : {"0", "-1", "abc", "10abc", "1.5", "99999999999999"})
    EXPECT_EQ(rules::pageLimit(std::string(bad)), std::nullopt) << bad;
}

TEST(Rules, ChannelRoles) {
  EXPECT_TRUE(rules::isChannelManager("owner"));
  EXPECT_TRUE(rules::isChannelManager("admin"));
  EXPECT_FALSE(rules::isChannelManager("member"));
  // Role names are compared with their case, so "Owner" is not the channel role "owner".
  EXPECT_FALSE(rules::isChannelManager("Owner"));
  // Nobody is made owner through the interface.
  EXPECT_TRUE(rules::isAssignableChannelRole("admin"));
  EXPECT_TRUE(rules::isAssignableChannelRole("member"));
  EXPECT_FALSE(rules::isAssignableChannelRole("owner"));
}

TEST(Rules, Mentions) {
  std::string id = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  // A mention is the full id inside "@{" and "}". Without the braces, or with one character
  // missing, it does not count, and an empty id matches nothing.
  EXPECT_TRUE(rules::mentions("hi @{" + id + "}!", id));
  EXPECT_FALSE(rules::mentions("hi @" + id, id));
  EXPECT_FALSE(rules::mentions("hi @{" + id.substr(0, 35) + "}", id));
  EXPECT_FALSE(rules::mentions("anything", ""));
}

TEST(Rules, Utf8AndLengths) {
  EXPECT_TRUE(rules::isValidUtf8("plain"));
  EXPECT_TRUE(rules::isValidUtf8("héllo 🎉"));
  EXPECT_FALSE(rules::isValidUtf8("\xC0\xAF"));      // overlong "/"
  EXPECT_FALSE(rules::isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(rules::isValidUtf8("abc\xE2\x82"));   // cut short
  // The text has 11 bytes, as "é" takes two and the emoji four, but 7 code points.
  EXPECT_EQ(rules::codePoints("héllo 🎉"), 7u);
}

TEST(CommandLine, ParsesTheDocumentedOptions) {
  const char* argv[] = {"zelto-service", "--listen", "127.0.0.1:0", "--data", "/tmp/d",
                        "--web",         "dist",     "--dev",       "--seed", "demo",
                        "--access-ttl",  "60",       "--updates",   "/tmp/u"};
  Config c;
  // nullopt means that the options were accepted; on failure the optional holds a value. The first
  // argument is the program's name and is not read as an option.
  EXPECT_EQ(parseCommandLine(static_cast<int>(std::size(argv)), argv, c), std::nullopt);
  EXPECT_EQ(c.host, "127.0.0.1");
  // Port 0 is a valid choice and asks the system for any free port.
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.dataDir, "/tmp/d");
  EXPECT_EQ(c.webDir, "dist");
  EXPECT_TRUE(c.dev);
  EXPECT_EQ(c.seed, "demo");
  EXPECT_EQ(c.accessTtlSeconds, 60);
  EXPECT_EQ(c.updatesDir, "/tmp/u");
}

TEST(CommandLine, RefusesBadInput) {
  // Each line breaks one rule. Besides the cases noted beside them, these are a seed name that is
  // not accepted, a lifetime of zero, an option whose value is missing and an unknown option.
  std::vector<std::vector<const char*>> bad = {
      {"x", "--data", "/d"},                                 // no --listen
      {"x", "--listen", "127.0.0.1:0"},                      // no --data
      {"x", "--listen", "127.0.0.1", "--data", "/d"},        // no port
      {"x", "--listen", "127.0.0.1:70000", "--data", "/d"},  // port out of range
      {"x", "--listen", "127.0.0.1:0", "--data", "/d", "--seed", "prod"},
      {"x", "--listen", "127.0.0.1:0", "--data", "/d", "--access-ttl", "0"},
      {"x", "--listen", "127.0.0.1:0", "--data", "/d", "--access-ttl"},
      {"x", "--listen", "127.0.0.1:0", "--data", "/d", "--bogus"},
  };
  for (auto& args : bad) {
    Config c;
    EXPECT_NE(parseCommandLine(static_cast<int>(args.size()), args.data(), c), std::nullopt) << args.back();
  }
}

namespace {

// Returns the value of the first header with exactly this name, case included. A missing header
// gives an empty string, which is how the table below says that no encoding was sent.
std::string headerOf(const zelto::http::Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return {};
}

}  // namespace

TEST(StaticFiles, AnswersAStoredEncodingTheClientTakes) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directories.
  const fs::path root = fs::temp_directory_path() / ("zelto-static-" + std::to_string(::getpid()));
  fs::create_directories(root / "assets");
  const auto write = [&](const fs::path& path, const std::string& text) {
    std::ofstream(root / path) << text;
  };
  // Each file has different contents, so the body of an answer shows which one was served.
  write("index.html", "<html>");
  write("assets/app.js", "JS");
  write("assets/app.js.br", "BR");
  write("assets/app.js.gz", "GZ");

  // Brotli wins over gzip when the client takes both, wherever it stands in the list. A weight of
  // q=0 rules an encoding out, and "BR" in capitals still counts as br. The path "/chat/abc" has
  // no file, so it gets index.html.
  const struct {
    const char* path;
    const char* acceptEncoding;
    const char* body;
    const char* encoding;
    const char* contentType;
  } cases[] = {
      {"/assets/app.js", "gzip, deflate, br", "BR", "br", "text/javascript"},
      {"/assets/app.js", "gzip", "GZ", "gzip", "text/javascript"},
      {"/assets/app.js", "BR;q=0, gzip;q=0.5", "GZ", "gzip", "text/javascript"},
      {"/assets/app.js", "identity", "JS", "", "text/javascript"},
      {"/assets/app.js", "", "JS", "", "text/javascript"},
      {"/chat/abc", "br, gzip", "<html>", "", "text/html"},  // nothing stored beside the page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + c.acceptEncoding);
    zelto::http::Request request;
    request.method = "GET";
    request.path = c.path;
    // An empty entry means that the header is not sent at all.
    if (*c.acceptEncoding) request.headers["accept-encoding"] = c.acceptEncoding;
    zelto::http::Response response;
    zelto::serveStatic(root.string(), request, response);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(headerOf(response, "Content-Encoding"), c.encoding);
    // rfind with start 0 tests for a prefix, so a charset may follow the type.
    EXPECT_EQ(response.contentType.rfind(c.contentType, 0), 0u);  // the file's own type, not the encoding's
  }
  fs::remove_all(root);
}

TEST(JsonWriter, WritesTextThatReadsBackAsWritten) {
  const char controls[] = "controls \b\f\n\r\t \x01 \x1f \0 end";
  // The text contains a zero byte, which would end an ordinary C string early. The length comes
  // from the array instead, less the terminator.
  const std::string withControls(controls, sizeof controls - 1);
  // Valid text comes back unchanged. Each byte that is not part of valid UTF-8 becomes one
  // replacement character, EF BF BD, so the two bytes of a cut sequence give two and an encoded
  // surrogate gives three.
  const struct {
    std::string in, out;
  } texts[] = {{"plain", "plain"},
               {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
               {withControls, withControls},
               {"héllo 😀 ∑", "héllo 😀 ∑"},
               {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
               {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
               {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
               {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"}};
  for (const auto& t : texts) {
    std::string out;
    zelto::JsonWriter w(out);
    // Commas are the writer's job, also around the piece passed to raw(), which goes in as it
    // stands. An optional without a value is written as null.
    w.beginObject().key("k").string(t.in).key("n").number(-42).key("list").beginArray().boolean(true).null();
    w.raw("{\"x\":1}").string(std::optional<std::string>{}).endArray().endObject();
    const auto back = nlohmann::json::parse(out);
    EXPECT_EQ(back["k"].get<std::string>(), t.out) << out;
    EXPECT_EQ(back["n"], -42);
    EXPECT_EQ(back["list"], nlohmann::json::parse(R"([true,null,{"x":1},null])"));
  }
}
