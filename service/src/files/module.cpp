/*
 * Takes uploads over HTTP, keeps their bytes on disk under random names and their metadata in the
 * database, and serves them back. An upload passes through uploadedFile, which picks and limits
 * the part, then store, which writes it, and then an insert that records the generated name.
 * Downloads look up that name and hand it to serveFile, which sets the headers and the slice to
 * send. The database row is the only link from a public id to a stored file, so the code that
 * drops an image reads the row before deleting it.
 */
#include "files/module.hpp"

#include <filesystem>
#include <fstream>

#include "api/common.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"
#include "files/fileRules.hpp"
#include "files/multipart.hpp"

namespace zelto::files {

namespace {

namespace fs = std::filesystem;
using api::json;
using http::fail;
using http::Request;
using http::Response;

constexpr std::size_t kMaxAttachmentBytes = 25 * 1024 * 1024;
constexpr std::size_t kMaxImageBytes = 10 * 1024 * 1024;
// Upload bodies: the file plus the multipart framing around it.
constexpr std::size_t kAttachmentBodyLimit = kMaxAttachmentBytes + 1024 * 1024;
constexpr std::size_t kImageBodyLimit = kMaxImageBytes + 1024 * 1024;

const char* const kFilesV1 = R"SQL(
-- Avatars and channel icons: served without a token, so only checked image types are kept.
CREATE TABLE images (
  id TEXT PRIMARY KEY,
  owner_id TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  size INTEGER NOT NULL,
  storage_path TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)SQL";

// Stored names are "files/<generated>", relative to the data directory.
constexpr std::string_view kStoragePrefix = "files/";

fs::path storageDir(App& app) { return fs::path(app.config.dataDir) / "files"; }

// Stores bytes under a new generated name; the client's name never becomes part of a path.
std::string store(App& app, std::string_view data) {
  const auto dir = storageDir(app);
  fs::create_directories(dir);
  const std::string name = randomToken(18);
  // The bytes go to a ".part" file first and are renamed once complete, so a final name never
  // shows a half-written file. Both names share a directory, which keeps the rename within one
  // file system.
  const auto tmp = dir / (name + ".part");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    // The stream state covers a failed open as well as a failed write or flush. The removal takes
    // an error code so that a second failure can't throw in place of the 507.
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      fail(507, "The file could not be stored.");
    }
  }
  fs::rename(tmp, dir / name);
  return std::string(kStoragePrefix) + name;
}

// Accepts "files/" followed by 1 to 64 letters, digits, "-" or "_". Dots and further slashes are
// refused, so a name that passes can't climb out of the directory or match a ".part" file. Reading
// and deleting both depend on this check before they join the name to the data directory.
bool isStorageName(std::string_view name) {
  if (!name.starts_with(kStoragePrefix)) return false;
  name.remove_prefix(kStoragePrefix.size());
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  }
  return true;
}

// The one "file" part of an upload, with the size limit applied.
FormPart uploadedFile(const Request& req, std::size_t maxBytes, const char* tooLarge) {
  const auto boundary = multipartBoundary(req.header("content-type"));
  if (!boundary) fail(415, "Send the file as multipart/form-data.");
  // Each part's data is a view into req.body, so the returned part must not outlive the request or
  // be used after its body changes.
  auto parts = parseMultipart(req.body, *boundary);
  if (!parts) fail(400, "The upload is not well-formed multipart data.");
  for (auto& part : *parts) {
    if (part.name != "file") continue;
    // The first part named "file" decides the outcome; later ones with that name are ignored. The
    // limit applies to the file's own bytes, while the route's larger body limit leaves room for
    // the framing.
    if (part.data.size() > maxBytes) fail(413, tooLarge);
    return part;
  }
  fail(422, "The upload has no \"file\" part.");
}

// Reads [first, first + length) of a stored file.
std::string readSlice(const fs::path& path, std::uint64_t first, std::uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(404, "File not found.");
  in.seekg(static_cast<std::streamoff>(first));
  std::string out(length, '\0');
  in.read(out.data(), static_cast<std::streamsize>(length));
  // A file shorter than the requested length gives a shorter string: asking for 16 bytes of a
  // 5-byte file returns 5, without zero padding.
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out;
}

// Answers a stored file with Range support; the server sends it from disk piece by piece.
void serveFile(App& app, const Request& req, Response& res, const std::string& storageName,
               const std::string& mediaType, const std::string& disposition,
               const std::string& cacheControl) {
  if (!isStorageName(storageName)) fail(404, "File not found.");
  const auto path = fs::path(app.config.dataDir) / storageName;
  std::error_code ec;
  // The size is taken from disk, not from the database, so ranges are computed against what is
  // there. A row whose file is gone answers 404 here.
  const auto size = fs::file_size(path, ec);
  if (ec) fail(404, "File not found.");

  res.contentType = mediaType;
  res.addHeader("Accept-Ranges", "bytes");
  // The media type may be one the client named, so browsers are told not to guess another from the
  // content.
  res.addHeader("X-Content-Type-Options", "nosniff");
  // Whatever a file holds, it never runs as a page of the service's origin.
  res.addHeader("Content-Security-Policy", "default-src 'none'; sandbox");
  res.addHeader("Cache-Control", cacheControl);
  if (!disposition.empty()) res.addHeader("Content-Disposition", disposition);

  const auto range = parseRange(req.header("range"), size);
  switch (range.kind) {
    case RangeKind::Whole:
      res.status = 200;
      res.file = http::FileSlice{path.string(), 0, size};
      break;
    case RangeKind::Partial:
      res.status = 206;
      // Range ends are inclusive while a slice takes a length, hence the + 1: bytes 0 to 499 are
      // 500 bytes.
      res.file = http::FileSlice{path.string(), range.range.first, range.range.last - range.range.first + 1};
      res.addHeader("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                         std::to_string(range.range.last) + "/" + std::to_string(size));
      break;
    case RangeKind::Unsatisfiable:
      res.status = 416;
      // Replaces the file's media type set earlier, since this answer carries a JSON message and
      // no file.
      res.contentType = "application/json";
      res.file.reset();
      res.body = json{{"detail", "The requested range is not available."}}.dump();
      res.addHeader("Content-Range", "bytes */" + std::to_string(size));
      break;
  }
}

// Stores an uploaded image and returns its URL. The type comes from the bytes and is checked
// before anything is written, so a refused upload leaves neither file nor row. The URL prefix must
// stay the same as the one dropImage strips to find the id again.
std::string storeImage(App& app, const Request& req, const std::string& ownerId) {
  auto part = uploadedFile(req, kMaxImageBytes, "Images can be at most 10 MB.");
  const auto type = sniffImageType(part.data);
  if (!type) fail(415, "Only PNG, JPEG, GIF and WebP images are accepted.");
  const std::string id = newId();
  const std::string name = store(app, part.data);
  app.db.run(
      "INSERT INTO images (id, owner_id, mime_type, size, storage_path, created_at) VALUES (?, ?, ?, ?, ?, "
      "?)",
      id, ownerId, *type, static_cast<std::int64_t>(part.data.size()), name, nowIso());
  return "/api/v1/images/" + id;
}

// The image an avatar or icon column pointed to before it was replaced.
void dropImage(App& app, const std::optional<std::string>& url) {
  const std::string prefix = "/api/v1/images/";
  // An empty column, or a URL that doesn't point to this image route, has no stored file here and
  // is left alone.
  if (!url || !url->starts_with(prefix)) return;
  const std::string id = url->substr(prefix.size());
  // The storage name is read before the row is deleted, because nothing else records which file
  // belongs to the id.
  if (auto name = app.db.text("SELECT storage_path FROM images WHERE id = ?", id)) {
    app.db.run("DELETE FROM images WHERE id = ?", id);
    removeStoredFile(app, *name);
  }
}

}  // namespace

// Ignores names that don't have the generated form. The path is built now and captured by value,
// so the delayed callback doesn't depend on the caller's string. Errors during removal are
// dropped, so an already missing file causes no failure.
void removeStoredFile(App& app, const std::string& storageName) {
  if (!isStorageName(storageName)) return;
  app.db.afterCommit([path = fs::path(app.config.dataDir) / storageName] {
    std::error_code ec;
    fs::remove(path, ec);
  });
}

// Adds the images migration and the upload and download routes. The handlers hold app by
// reference, so it must outlive the router's use of them.
void registerFiles(App& app) {
  app.db.addMigration({"files", 1, kFilesV1, {}});
  auto& r = app.router;

  r.post(
      "/api/v1/organizations/{orgId}/channels/{channelId}/messages/{messageId}/attachments",
      [&app](Request& req, Response& res) {
        const auto userId = app.auth.requireUser(req);
        const auto& orgId = req.param("orgId");
        const auto& channelId = req.param("channelId");
        const auto& messageId = req.param("messageId");
        api::requireChannelMember(app, orgId, channelId, userId);
        // The lookup is tied to the channel whose membership was just checked, so a message id
        // from another channel answers 404.
        const auto author = app.db.text("SELECT author_id FROM messages WHERE id = ? AND channel_id = ?",
                                        messageId, channelId);
        if (!author) fail(404, "Message not found.");
        if (*author != userId) fail(403, "Only the author can attach files to a message.");

        auto part = uploadedFile(req, kMaxAttachmentBytes, "Files can be at most 25 MB.");
        const std::string filename = safeFilename(part.filename.value_or("file"));
        // A real image is labelled by what it is; anything else keeps the type the client named.
        const std::string mimeType = sniffImageType(part.data).value_or(safeMediaType(part.contentType));
        const std::string id = newId();
        // The file is written before its row is inserted, so a row never names a file that has yet
        // to be stored.
        const std::string name = store(app, part.data);
        try {
          app.db.run(
              "INSERT INTO attachments (id, message_id, uploader_id, filename, mime_type, size, storage_path,"
              " created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              id, messageId, userId, filename, mimeType, static_cast<std::int64_t>(part.data.size()), name,
              nowIso());
        } catch (...) {
          removeStoredFile(app, name);
          throw;
        }
        res.json(json{{"id", id},
                      {"filename", filename},
                      {"mime_type", mimeType},
                      {"size", part.data.size()},
                      {"url", "/api/v1/attachments/" + id}});
        // Published after the insert, so the event about the message is sent once the attachment
        // row exists.
        api::publishMessageEvent(app, orgId, channelId, "message.updated", messageId);
      },
      kAttachmentBodyLimit);

  r.get("/api/v1/attachments/{attachmentId}", [&app](Request& req, Response& res) {
    const auto userId = app.auth.requireUser(req, TokenFrom::HeaderOrQuery);  // download links carry ?token=
    // The URL holds only the attachment id, so the joins recover the channel and organization that
    // the access check below needs.
    auto st = app.db.query(
        "SELECT a.filename, a.mime_type, a.storage_path, m.channel_id, c.organization_id FROM attachments a"
        " JOIN messages m ON m.id = a.message_id JOIN channels c ON c.id = m.channel_id WHERE a.id = ?",
        req.param("attachmentId"));
    if (!st.step()) fail(404, "File not found.");
    const std::string filename = st.text(0), mimeType = st.text(1), storageName = st.text(2);
    const std::string channelId = st.text(3), orgId = st.text(4);
    api::requireChannel(app, orgId, channelId, userId);
    // Only checked raster images are shown in place; everything else downloads.
    const bool inlineImage =
        mimeType.starts_with("image/") && mimeType != "image/svg+xml" && isStorageName(storageName) &&
        sniffImageType(readSlice(fs::path(app.config.dataDir) / storageName, 0, 16)).has_value();
    // The 16 bytes sampled above are enough, as the longest signature test needs 12. A file merely
    // labelled as an image fails that test and is sent as a download.
    serveFile(app, req, res, storageName, mimeType, contentDisposition(inlineImage, filename),
              "private, max-age=3600");
  });

  // No user is required here, which is why the response may be cached publicly, unlike attachments
  // with their private caching.
  r.get("/api/v1/images/{imageId}", [&app](Request& req, Response& res) {
    auto st = app.db.query("SELECT mime_type, storage_path FROM images WHERE id = ?", req.param("imageId"));
    if (!st.step()) fail(404, "Image not found.");
    // An image id is never reused for other bytes, so it may be cached for good.
    serveFile(app, req, res, st.text(1), st.text(0), "", "public, max-age=31536000, immutable");
  });

  r.post(
      "/api/v1/users/me/avatar",
      [&app](Request& req, Response& res) {
        const auto userId = app.auth.requireUser(req);
        // The new image is stored before the user row changes, so a refused upload leaves the
        // current avatar in place.
        const auto url = storeImage(app, req, userId);
        // The old URL must be read before the update overwrites it; its image is dropped only once
        // the row points to the new one.
        const auto previous = app.db.text("SELECT image FROM users WHERE id = ?", userId);
        app.db.run("UPDATE users SET image = ? WHERE id = ?", url, userId);
        dropImage(app, previous);
        res.json(api::userJson(app, userId));
      },
      kImageBodyLimit);

  r.post(
      "/api/v1/organizations/{orgId}/channels/{channelId}/icon",
      [&app](Request& req, Response& res) {
        const auto userId = app.auth.requireUser(req);
        const auto& channelId = req.param("channelId");
        const auto access = api::requireChannelMember(app, req.param("orgId"), channelId, userId);
        // The role is checked before the upload is parsed, so a member who may not change the icon
        // stores nothing.
        if (!rules::isChannelManager(access.role)) fail(403, "Only channel managers can change the icon.");
        const auto url = storeImage(app, req, userId);
        const auto previous = app.db.text("SELECT icon_image FROM channels WHERE id = ?", channelId);
        app.db.run("UPDATE channels SET icon_image = ? WHERE id = ?", url, channelId);
        dropImage(app, previous);
        res.json(api::channelJson(app, channelId, userId));
      },
      kImageBodyLimit);
}

}  // namespace zelto::files
