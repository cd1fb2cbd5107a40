// The interface files compiled into the program, and how a request path on the asset origin is
// answered from them.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelto {

// The engine's scheme jobs (Qt 6.4) take no Content-Encoding, so an encoded file would have to be
// decoded on every request: each entry holds the file as it is served, and a request costs a lookup.
struct AssetEntry {
  std::string_view path;  // from the site root: "/index.html", "/assets/index-abc.js"
  std::string_view body;  // the file's bytes, in the program's read-only data
};

// The table generated from the built interface at build time.
std::span<const AssetEntry> embeddedAssets();

struct AssetResponse {
  int status = 200;
  std::string contentType;
  const AssetEntry* entry = nullptr;  // the entry that answered, if any
  std::string text;                   // the answer when none did

  std::string_view body() const { return entry ? entry->body : std::string_view(text); }
  std::string_view resolvedPath() const { return entry ? entry->path : std::string_view(); }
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

}  // namespace zelto
