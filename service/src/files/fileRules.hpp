// Pure rules of file serving: what an image really is, byte ranges, download names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::files {

// "image/png", "image/jpeg", "image/gif" or "image/webp" when the bytes are one; else nullopt.
// Decided by content, never by the name.
std::optional<std::string> sniffImageType(std::string_view bytes);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};
enum class RangeKind { Whole, Partial, Unsatisfiable };
struct RangeRequest {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};
// A `Range` header against a file of `size` bytes. One "bytes=" range is served; anything
// malformed or several ranges answer the whole file, as HTTP allows.
RangeRequest parseRange(std::string_view header, std::uint64_t size);

// The name a file is kept and shown under: no directories, no control characters, valid UTF-8,
// at most 255 bytes; "file" when nothing is left. Undoes the %22/%0D/%0A escapes browsers apply
// in multipart file names.
std::string safeFilename(std::string_view sent);
// A media type as sent by the client, when it is a plausible "type/subtype" (parameters
// dropped, lower-cased); else "application/octet-stream".
std::string safeMediaType(std::string_view sent);
// Content-Disposition naming the file: an ASCII fallback plus the exact name as RFC 5987 UTF-8.
std::string contentDisposition(bool inlineDisplay, std::string_view filename);

}  // namespace zelto::files
