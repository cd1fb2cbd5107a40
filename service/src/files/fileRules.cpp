/*
 * Decides, without touching disk or database, what bytes really are, which range of a file a
 * request asks for, and how a client-supplied name or media type may be stored and sent back. Each
 * function takes its input as views and keeps no state between calls. Bad input gives a fallback
 * value instead of an error: no type, the whole file, "file" or a generic media type. On upload
 * the name goes through safeFilename first, and the stored result later feeds contentDisposition.
 */
#include "files/fileRules.hpp"

#include <cctype>
#include <charconv>

#include "core/rules.hpp"

namespace zelto::files {

std::optional<std::string> sniffImageType(std::string_view b) {
  if (b.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "image/png";
  if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return "image/gif";
  // Bytes 4 to 7 of a RIFF header hold a length that differs per file, so only the two fixed tags
  // around them are compared.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

namespace {

std::optional<std::uint64_t> number(std::string_view s) {
  // Nineteen digits is the longest length that always fits in 64 bits, so a longer number counts
  // as malformed and never overflows.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Parsing must reach the end of the text, so "12x" is refused, not read as 12.
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

RangeRequest parseRange(std::string_view header, std::uint64_t size) {
  header = trim(header);
  if (!header.starts_with("bytes=")) return {};
  const std::string_view spec = trim(header.substr(6));
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const auto firstText = trim(spec.substr(0, dash));
  const auto lastText = trim(spec.substr(dash + 1));
  if (firstText.empty()) {  // suffix: the last N bytes
    const auto n = number(lastText);
    if (!n) return {};
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    // With size 1000, "bytes=-200" gives 800 to 999. A suffix longer than the file, such as 5000,
    // is cut to 1000 and gives 0 to 999.
    return {RangeKind::Partial, {size - std::min(*n, size), size - 1}};
  }
  const auto first = number(firstText);
  if (!first) return {};
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!lastText.empty()) {
    const auto l = number(lastText);
    // The reversed check uses the end as sent, before it is cut to the file size.
    // "bytes=2000-3000" on 1000 bytes therefore reaches the unsatisfiable answer below, while
    // "bytes=5-2" counts as malformed.
    if (!l || *l < *first) return {};
    last = std::min(*l, last);
  }
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  return {RangeKind::Partial, {*first, last}};
}

std::string safeFilename(std::string_view sent) {
  std::string name;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '%' && i + 2 < sent.size()) {
      const auto code = sent.substr(i + 1, 2);
      if (code == "22") {
        name.push_back('"');
        i += 2;
        continue;
      }
      if (code == "0D" || code == "0d" || code == "0A" || code == "0a") {
        i += 2;
        continue;
      }
    }
    name.push_back(sent[i]);
  }
  // Only the last path component: some clients send the full local path.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
  // Validity is checked before shortening, because the cut below finds character starts by looking
  // at UTF-8 continuation bytes.
  if (!rules::isValidUtf8(out)) return "file";
  if (out.size() > 255) {
    std::size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    out.resize(cut);
  }
  // The position only shows whether anything but spaces and dots exists, so ".." becomes "file"
  // while ".profile" keeps its dot.
  const auto first = out.find_first_not_of(" .");
  if (first == std::string::npos) return "file";
  return out;
}

std::string safeMediaType(std::string_view sent) {
  std::string_view base = trim(sent.substr(0, sent.find(';')));
  const auto slash = base.find('/');
  auto isToken = [](std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    for (unsigned char c : s) {
      if (!(std::isalnum(c) || c == '!' || c == '#' || c == '$' || c == '&' || c == '-' || c == '^' ||
            c == '_' || c == '.' || c == '+')) {
        return false;
      }
    }
    return true;
  };
  // Splitting at the first slash is enough: a second one would land in the subtype, where isToken
  // refuses it.
  if (slash == std::string_view::npos || !isToken(base.substr(0, slash)) ||
      !isToken(base.substr(slash + 1))) {
    return "application/octet-stream";
  }
  std::string out(base);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string contentDisposition(bool inlineDisplay, std::string_view filename) {
  std::string fallback;
  std::string encoded;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    // Quotes and backslashes would break the quoted string, so they become "_" in the fallback.
    // "é.txt" yields "_.txt" there and "%C3%A9.txt" in the encoded form.
    const bool plain = c < 0x80 && c >= 0x20 && c != '"' && c != '\\' && c != 0x7f;
    if (plain) {
      fallback.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {  // one stand-in per character, not per byte
      fallback.push_back('_');
    }
    if (std::isalnum(c) || c == '!' || c == '#' || c == '$' || c == '&' || c == '+' || c == '-' || c == '.' ||
        c == '^' || c == '_' || c == '`' || c == '|' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(hex[c >> 4]);
      encoded.push_back(hex[c & 15]);
    }
  }
  return std::string(inlineDisplay ? "inline" : "attachment") + "; filename=\"" + fallback +
         "\"; filename*=UTF-8''" + encoded;
}

}  // namespace zelto::files
