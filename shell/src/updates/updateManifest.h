// The update manifest the updater fetches: its fields, the entry for this platform and whether the
// release it names is newer than the running version.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

#include "updates/semanticVersion.h"

namespace zelto {

// A failed check, download or install; its text reaches the page as the command's error.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  explicit UpdateError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Names the platform the way manifests do: "linux-x86_64", with the fallback
// "linux-x86_64-tgz" that adds the installer kind.
struct UpdatePlatform {
  QString os;          // "linux", "darwin"
  QString arch;        // "x86_64", "aarch64"
  QString bundleType;  // the installer kind: "tgz" (Linux install-folder archive), "app" (macOS)

  QString plainKey() const { return os + u'-' + arch; }
  QString fallbackKey() const { return plainKey() + u'-' + bundleType; }
};

UpdatePlatform currentUpdatePlatform();

struct UpdateRelease {
  SemanticVersion version;
  QString notes;
  std::optional<QString> date;  // RFC 3339, as published
  QString url;
  QString signature;  // Base64 of the minisign signature file
  QJsonObject raw;    // the manifest as received
};

// Reads a manifest and picks this platform's entry: under `target` when one is given, else under
// the plain key, else under the fallback key. Throws UpdateError.
UpdateRelease parseUpdateManifest(const QByteArray& body, const UpdatePlatform& platform,
                                  const std::optional<QString>& target = std::nullopt);

// The targets the page may name: this platform's own ("linux", "linux-x86_64", "linux-x86_64-tgz").
// Another platform's package would install and then never start.
bool isOwnTarget(const QString& target, const UpdatePlatform& platform);

// Whether the page may set the request header `name` on the updater's requests: not the ones that
// say what is asked for and who asks (which a server may choose the package by), nor the ones the
// network stack owns.
bool isPageSettableHeader(const QString& name);

// RFC 3339 date-time ("2024-05-01T12:00:00Z", "2024-05-01T12:00:00.5+02:00").
bool isRfc3339DateTime(const QString& text);

// Fills "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}" (URL-encoded).
QString expandEndpoint(QString endpoint, const QString& currentVersion, const UpdatePlatform& platform,
                       const QString& target);

}  // namespace zelto
