/*
 * Answers GET and HEAD requests with files below a root directory and falls back to index.html for
 * paths that name no file. The request path is decoded segment by segment into a relative path,
 * checked against the root, and read whole into memory. If the client accepts Brotli or gzip and a
 * compressed copy lies beside the file, that copy becomes the body, while the content type still
 * comes from the plain name.
 */
#include "web/staticFiles.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "http/router.hpp"

namespace zelto {

namespace fs = std::filesystem;

// Goes by the last extension, in lower case: "photo.JPG" gives image/jpeg, while "a.tar.gz" looks
// up ".gz", is not listed and gives application/octet-stream, as does a name without an extension.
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
  // std::tolower is undefined for negative values, hence the cast through unsigned char.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {
// Whether an Accept-Encoding value ("gzip, br;q=0.5") takes `coding`; a q-value of 0 refuses it.
bool acceptsCoding(const std::string& acceptEncoding, std::string_view coding) {
  std::istringstream items(acceptEncoding);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto semicolon = item.find(';');
    // Without a semicolon the position is npos and substr takes the whole item.
    std::string name = item.substr(0, semicolon);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != coding) continue;
    if (semicolon == std::string::npos) return true;
    const auto q = item.find("q=", semicolon);
    // For " br;q=0.5" the number read is 0.5, so br is taken; "br;q=0" is refused, and so is a
    // value strtod cannot read, which comes back as 0.
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
  }
  return false;
}

// Leaves `out` untouched and answers false when the file cannot be opened, which is how a missing
// compressed copy is noticed.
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
    // Decoding comes after splitting, so an encoded slash turns up inside a segment, where the
    // next test refuses it.
    auto seg = http::percentDecode(raw, false);
    if (seg == ".." || seg == "." || seg.find('/') != std::string::npos ||
        seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos) {
      safe = false;
      break;
    }
    file /= seg;
  }
  // With an error code the file system calls report trouble here instead of throwing, and the path
  // then counts as no file.
  std::error_code ec;
  fs::path full = base / file;
  bool isFile = safe && !file.empty() && fs::is_regular_file(full, ec);
  if (isFile) {
    // Symbolic links must not lead out of the root either.
    auto canon = fs::weakly_canonical(full, ec);
    // For a base of /srv/www, a link to /etc/hosts gives "../../etc/hosts", whose first part shows
    // that it leads outside.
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
  if (!readFile(full, body)) return response.error(404, "Not found.");
  response.status = 200;
  // Taken from the plain file's name; a ".br" or ".gz" suffix would hide the real type.
  response.contentType = contentTypeFor(full.string());
  // The interface build keeps Brotli and gzip copies beside its text files: answer with one the
  // client takes instead of the file itself.
  const std::string accepted = request.header("accept-encoding");
  // The order here decides, not the client's q-values: "gzip, br;q=0.5" gets Brotli if that copy
  // exists.
  for (const auto& [coding, suffix] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
    std::string encoded;
    if (acceptsCoding(accepted, coding) && readFile(full.string() + suffix, encoded)) {
      body = std::move(encoded);
      response.addHeader("Content-Encoding", coding);
      break;
    }
  }
  response.body = std::move(body);
  // Sent with the plain body too, so that a shared cache does not hand one client's encoding to
  // another.
  response.addHeader("Vary", "Accept-Encoding");
  response.addHeader("X-Content-Type-Options", "nosniff");
  // isFile matters: a missing /assets/x.js is answered with index.html, which must not be cached
  // for a year under that name.
  bool hashedAsset = file.begin() != file.end() && *file.begin() == "assets" && isFile;
  response.addHeader("Cache-Control", hashedAsset ? "public, max-age=31536000, immutable" : "no-cache");
}

}  // namespace zelto
