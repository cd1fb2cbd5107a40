/*
 * Answers GET and HEAD requests with files below a root directory, or with index.html when the
 * path names no file. The request path is rebuilt from its decoded segments, and the result has to
 * be a regular file that still lies below the root once symbolic links are resolved. The file is
 * read whole and sent as stored, with a type chosen by its extension and a cache lifetime chosen
 * by its folder.
 */
#include "web/static_files.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "http/router.hpp"

namespace zelto {

namespace fs = std::filesystem;

// The lookup uses the last extension in lower case, so "A.PNG" gives image/png; an unlisted or
// absent extension gives application/octet-stream.
std::string contentTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".map", "application/json"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
  };
  auto ext = fs::path(path).extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {
// Answers false, with `out` unchanged, when the file cannot be opened.
bool readFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}
}  // namespace

void serveStatic(const std::string& root, const http::Request& request, http::Response& response) {
  if (request.method != "GET" && request.method != "HEAD") return response.error(404, "Not found.");
  fs::path base = fs::weakly_canonical(root);
  fs::path file;
  bool safe = true;
  for (const auto& raw : http::splitPath(request.path)) {
    auto seg = http::percentDecode(raw, false);
    if (seg == ".." || seg == "." || seg.find('/') != std::string::npos ||
        seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos) {
      // A refused segment ends in 404 rather than in index.html, so `safe` is kept apart from
      // `isFile`.
      safe = false;
      break;
    }
    file /= seg;
  }
  std::error_code ec;
  fs::path full = base / file;
  // An empty path, as for "/", is no file and so leads to index.html.
  bool isFile = safe && !file.empty() && fs::is_regular_file(full, ec);
  if (isFile) {
    // Symbolic links must not lead out of the root either.
    auto canon = fs::weakly_canonical(full, ec);
    // Both paths are resolved by now, so a relative path that starts with ".." means that the file
    // lies outside the root.
    auto rel = canon.lexically_relative(base);
    if (ec || rel.empty() || *rel.begin() == "..")
      isFile = false;
    else
      full = canon;
  }
  if (!isFile) {
    if (!safe) return response.error(404, "Not found.");
    full = base / "index.html";
  }
  std::string body;
  // Reached with index.html as well: if that is missing, the answer is 404.
  if (!readFile(full, body)) return response.error(404, "Not found.");
  response.status = 200;
  response.contentType = contentTypeFor(full.string());
  response.body = std::move(body);
  response.addHeader("X-Content-Type-Options", "nosniff");
  // The fallback page is left out through isFile; otherwise index.html could be cached for
  // 31536000 seconds (365 days) under the address of a missing asset.
  bool hashedAsset = file.begin() != file.end() && *file.begin() == "assets" && isFile;
  response.addHeader("Cache-Control", hashedAsset ? "public, max-age=31536000, immutable" : "no-cache");
}

}  // namespace zelto
