/*
 * Turns the bytes of an update manifest into a checked release and decides which page-supplied
 * targets and request headers are acceptable. An UpdatePlatform supplies the names used both to
 * fill the endpoint address and to look up the manifest entry, so the two stay in step. Parsing
 * stops at the first bad field with UpdateError, so a returned release has a version, a URL and a
 * signature. The functions keep no state between calls.
 */
#include "updates/updateManifest.h"

#include <QDate>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTime>
#include <QUrl>

namespace zelto {

UpdatePlatform currentUpdatePlatform() {
#if defined(Q_OS_MACOS)
  const QString os = QStringLiteral("darwin");
  const QString bundle = QStringLiteral("app");
#else
  const QString os = QStringLiteral("linux");
  const QString bundle = QStringLiteral("tgz");
#endif
  // This is the architecture the program was compiled for, not the one of the machine, so an
  // x86_64 build running under translation keeps asking for x86_64 packages. Names outside the two
  // families below pass through unchanged.
  QString arch = QSysInfo::buildCpuArchitecture();
  if (arch == QLatin1String("x86_64") || arch == QLatin1String("amd64")) {
    arch = QStringLiteral("x86_64");
  } else if (arch == QLatin1String("arm64") || arch == QLatin1String("aarch64")) {
    arch = QStringLiteral("aarch64");
  }
  return {os, arch, bundle};
}

bool isRfc3339DateTime(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$)"));
  const auto m = pattern.match(text);
  if (!m.hasMatch()) return false;
  const auto n = [&](int i) { return m.captured(i).toInt(); };
  // The pattern checks only digit counts; QDate rejects impossible days such as 2023-02-29.
  if (!QDate(n(1), n(2), n(3)).isValid()) return false;
  // A leap second (":60") is a valid RFC 3339 time.
  if (n(4) > 23 || n(5) > 59 || n(6) > 60) return false;
  // Group 9 is captured only for a numeric offset. "Z" skips the range check, "+02:00" gives 2 and
  // 0 and passes, and "+24:00" fails.
  return !m.hasCaptured(9) || (n(9) <= 23 && n(10) <= 59);
}

namespace {

// An absent key reads as undefined, so missing, non-text and empty values all end in the same
// error. `where` is a suffix that names the platform entry, or is empty for top-level fields.
QString requireString(const QJsonObject& object, const QString& key, const QString& where) {
  const QJsonValue value = object.value(key);
  if (!value.isString() || value.toString().isEmpty()) {
    throw UpdateError(QStringLiteral("the update manifest has no `%1`%2").arg(key, where));
  }
  return value.toString();
}

}  // namespace

UpdateRelease parseUpdateManifest(const QByteArray& body, const UpdatePlatform& platform,
                                  const std::optional<QString>& target) {
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    throw UpdateError(QStringLiteral("the update manifest is not JSON: %1").arg(error.errorString()));
  }
  if (!document.isObject()) throw UpdateError("the update manifest is not a JSON object");
  const QJsonObject manifest = document.object();

  UpdateRelease release;
  release.raw = manifest;
  const QString versionText = requireString(manifest, QStringLiteral("version"), {});
  const auto version = SemanticVersion::parse(versionText.toStdString());
  if (!version) throw UpdateError(QStringLiteral("invalid value for `version`: %1").arg(versionText));
  release.version = *version;

  // Absent and null notes both become empty text here; `raw` still tells them apart for whoever
  // needs the difference.
  const QJsonValue notes = manifest.value(QStringLiteral("notes"));
  if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) {
    throw UpdateError("invalid value for `notes`: expected text");
  }
  release.notes = notes.toString();

  const QJsonValue date = manifest.value(QStringLiteral("pub_date"));
  if (!date.isUndefined() && !date.isNull()) {
    if (!date.isString() || !isRfc3339DateTime(date.toString())) {
      throw UpdateError(QStringLiteral("invalid value for `pub_date`: %1")
                            .arg(date.isString() ? date.toString() : QStringLiteral("expected text")));
    }
    release.date = date.toString();
  }

  QJsonObject entry;
  QString where;
  if (manifest.contains(QStringLiteral("platforms"))) {
    const QJsonValue platforms = manifest.value(QStringLiteral("platforms"));
    if (!platforms.isObject()) throw UpdateError("invalid value for `platforms`: expected an object");
    // A given target is the only key tried. Without one, "linux-x86_64" is tried before
    // "linux-x86_64-tgz", and the first key present wins, even if its value then turns out not to
    // be an object.
    const QStringList keys =
        target ? QStringList{*target} : QStringList{platform.plainKey(), platform.fallbackKey()};
    const QJsonObject all = platforms.toObject();
    const auto found =
        std::find_if(keys.begin(), keys.end(), [&](const QString& k) { return all.contains(k); });
    if (found == keys.end()) {
      throw UpdateError(
          QStringLiteral("the update manifest has no entry for this platform (looked for `%1` in "
                         "`platforms`)")
              .arg(keys.join(QStringLiteral("`, `"))));
    }
    if (!all.value(*found).isObject()) {
      throw UpdateError(QStringLiteral("invalid value for `platforms.%1`: expected an object").arg(*found));
    }
    entry = all.value(*found).toObject();
    where = QStringLiteral(" for `%1`").arg(*found);
  } else {
    // One platform per address: the entry's fields beside `version`.
    entry = manifest;
  }
  release.url = requireString(entry, QStringLiteral("url"), where);
  release.signature = requireString(entry, QStringLiteral("signature"), where);
  // Strict mode rejects a malformed address instead of repairing it, and the scheme test keeps out
  // others such as "file".
  const QUrl url(release.url, QUrl::StrictMode);
  if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
    throw UpdateError(QStringLiteral("invalid value for `url`%1: %2").arg(where, release.url));
  }
  return release;
}

bool isOwnTarget(const QString& target, const UpdatePlatform& platform) {
  return target == platform.os || target == platform.plainKey() || target == platform.fallbackKey();
}

bool isPageSettableHeader(const QString& name) {
  static const QStringList kReserved = {
      QStringLiteral("accept"),     QStringLiteral("user-agent"),     QStringLiteral("host"),
      QStringLiteral("range"),      QStringLiteral("if-range"),       QStringLiteral("accept-encoding"),
      QStringLiteral("connection"), QStringLiteral("content-length"), QStringLiteral("transfer-encoding")};
  // Trimming and lowercasing first makes " Host " match the reserved "host"; a name of nothing but
  // spaces is refused too.
  const QString lower = name.trimmed().toLower();
  return !lower.isEmpty() && !kReserved.contains(lower);
}

QString expandEndpoint(QString endpoint, const QString& currentVersion, const UpdatePlatform& platform,
                       const QString& target) {
  // Percent-encoding turns braces into "%7B" and "%7D", so an inserted value can't form a
  // placeholder that a later replace would fill.
  const auto encoded = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
  endpoint.replace(QStringLiteral("{{current_version}}"), encoded(currentVersion));
  endpoint.replace(QStringLiteral("{{target}}"), encoded(target));
  endpoint.replace(QStringLiteral("{{arch}}"), encoded(platform.arch));
  endpoint.replace(QStringLiteral("{{bundle_type}}"), encoded(platform.bundleType));
  return endpoint;
}

}  // namespace zelto
