#pragma once

#include <string>

namespace zelto {
struct App;
namespace files {
// Attachments (upload, download with Range), avatars and channel icons, and the read-only
// update hosting of --updates.
void registerFiles(App& app);
// GET /updates/<path>: the files of --updates DIR, read-only; nothing outside DIR is reachable.
void registerUpdateHosting(App& app);
// Removes a stored file by its generated name (when an attachment or message goes away), once
// the transaction under way has committed.
void removeStoredFile(App& app, const std::string& storageName);
}  // namespace files
}  // namespace zelto
