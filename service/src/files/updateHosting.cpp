#include <filesystem>

#include "core/app.hpp"
#include "files/module.hpp"
#include "http/request.hpp"

namespace zelto::files {

namespace {

namespace fs = std::filesystem;

std::string contentTypeOf(const fs::path& path) {
  const auto ext = path.extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".gz" || ext == ".tgz") return "application/gzip";
  if (ext == ".sig" || ext == ".minisig" || ext == ".txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The file below `root` named by an encoded URL path, or nullopt. Every segment is decoded on
// its own and must be a plain name: no "..", no hidden names, no separators smuggled in encoded.
// Symbolic links are followed only while they stay inside `root`.
std::optional<fs::path> resolve(const fs::path& root, std::string_view encodedPath) {
  fs::path path = root;
  std::size_t start = 0;
  while (start <= encodedPath.size()) {
    auto end = encodedPath.find('/', start);
    if (end == std::string_view::npos) end = encodedPath.size();
    const std::string segment = http::percentDecode(encodedPath.substr(start, end - start), false);
    if (segment.empty() || segment.front() == '.' ||
        segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
      return std::nullopt;
    }
    path /= segment;
    start = end + 1;
  }
  std::error_code ec;
  const auto real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const auto rel = real.lexically_relative(root);
  if (rel.empty() || rel.native().starts_with("..") || !fs::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

}  // namespace

void registerUpdateHosting(App& app) {
  if (!app.config.updatesDir) return;
  std::error_code ec;
  const fs::path root = fs::canonical(*app.config.updatesDir, ec);
  if (ec) throw std::runtime_error("--updates: no such directory: " + *app.config.updatesDir);

  auto serve = [root](http::Request& req, http::Response& res) {
    constexpr std::string_view prefix = "/updates/";
    const auto file = req.path.starts_with(prefix)
                          ? resolve(root, std::string_view(req.path).substr(prefix.size()))
                          : std::nullopt;
    if (!file) http::fail(404, "Not found.");
    std::error_code ec;
    const auto size = fs::file_size(*file, ec);
    if (ec) http::fail(404, "Not found.");
    // Sent from disk piece by piece: update packages are large.
    res.file = http::FileSlice{file->string(), 0, size};
    res.contentType = contentTypeOf(*file);
    res.addHeader("Cache-Control", "no-cache");
    res.addHeader("X-Content-Type-Options", "nosniff");
  };
  app.router.get("/updates/*", serve);
  app.router.add("HEAD", "/updates/*", serve);
}

}  // namespace zelto::files
