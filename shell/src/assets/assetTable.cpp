/*
 * Answers request paths from the compiled table without copying any file. `serveAsset` has
 * `findAsset` normalise the path and try its candidates in order, then takes the content type from
 * the entry that answered. The response points into the table, so the table must outlive it; only
 * the "not found" text is owned by the response itself.
 */
#include "assets/assetTable.h"

#include <algorithm>
#include <array>

namespace zelto {

namespace {

// Keys are compared exactly, case included, and start with "/". The result points into the table.
const AssetEntry* lookup(std::span<const AssetEntry> table, std::string_view key) {
  for (const auto& entry : table) {
    if (entry.path == key) return &entry;
  }
  return nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The folders are cut off first, so a dot in one is not taken for an extension: "/v1.2/app" gives
// "", "/a/X.min.JS" gives "js".
std::string lowerExtension(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must lie within the input. An incomplete or malformed escape is kept as it
    // stands: "%41" becomes "A", while "%4" and "%zz" pass through.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hexValue(in[i + 1]);
      int lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

const AssetEntry* findAsset(std::span<const AssetEntry> table, std::string_view requestPath,
                            std::string* normalisedPath) {
  std::string_view raw = requestPath;
  // The slash is dropped before decoding, so a final "%2F" is not taken for it.
  if (endsWith(raw, "/")) raw.remove_suffix(1);
  std::string path = percentDecode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The path is handed back without its leading slash, and also when no entry answers, because the
  // error text quotes it.
  if (normalisedPath) *normalisedPath = path;

  // "/chat/abc" tries "/chat/abc", "/chat/abc.html" and "/chat/abc/index.html", then falls back to
  // "/index.html", so an unknown path gets the start page.
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 std::string("/index.html")};
  for (const auto& candidate : candidates) {
    if (const AssetEntry* entry = lookup(table, candidate)) return entry;
  }
  return nullptr;
}

std::string contentTypeFor(std::string_view path, std::string_view content) {
  const std::string ext = lowerExtension(path);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";

  struct Signature {
    std::string_view magic;
    std::string_view type;
  };
  // Signatures with zero bytes give their length explicitly: built from a plain literal, the view
  // would end at the first zero.
  static constexpr std::array<Signature, 9> signatures = {{
      {std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
      {std::string_view("\xff\xd8\xff", 3), "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
      {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
      {std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
  }};
  for (const auto& sig : signatures) {
    if (startsWith(content, sig.magic)) return std::string(sig.type);
  }
  // WebP needs two checks, because the four bytes between "RIFF" and "WEBP" hold the file's size
  // and vary.
  if (content.size() >= 12 && content.substr(0, 4) == "RIFF" && content.substr(8, 4) == "WEBP")
    return "image/webp";
  if (startsWith(content, "OTTO")) return "font/otf";
  return "application/octet-stream";
}

AssetResponse serveAsset(std::span<const AssetEntry> table, std::string_view requestPath) {
  std::string path;
  const AssetEntry* entry = findAsset(table, requestPath, &path);
  AssetResponse response;
  if (!entry) {
    response.status = 400;
    response.contentType = "text/plain";
    response.text = "asset not found: " + path;
    return response;
  }
  response.entry = entry;
  // The type follows the entry's path, not the requested one: "/chat/abc" answered by
  // "/index.html" is "text/html".
  response.contentType = contentTypeFor(entry->path, entry->body);
  return response;
}

}  // namespace zelto
