// The interface files compiled into the program, and how a request path on the asset origin is
// answered from them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelto {

struct AssetEntry {
  std::string_view path;      // from the site root: "/index.html", "/assets/index-abc.js"
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t size;
  std::size_t originalSize;
};

// The table generated from the built interface at build time.
std::span<const AssetEntry> embeddedAssets();

struct AssetResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::string resolvedPath;  // the table key that answered, empty when none did
};

// Answers a request path ("/chat/abc", "/assets/x.js", "/") from the table: drops one trailing "/",
// percent-decodes, then tries the path, path + ".html", path + "/index.html" and finally
// "index.html"; 400 "asset not found: <path>" when even that is missing.
AssetResponse serveAsset(std::span<const AssetEntry> table, std::string_view requestPath);

// The lookup half of serveAsset (no decompression): the entry that answers a path, if any.
const AssetEntry* findAsset(std::span<const AssetEntry> table, std::string_view requestPath,
                            std::string* normalisedPath = nullptr);

std::string percentDecode(std::string_view in);

// Content type by extension for pages, scripts, stylesheets and SVG; by signature otherwise.
std::string contentTypeFor(std::string_view path, std::string_view content);

std::optional<std::string> brotliDecompress(const AssetEntry& entry);

}  // namespace zelto
