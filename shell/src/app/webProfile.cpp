#include "app/webProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "app/spellingLanguages.h"

namespace zelto {

namespace {

// Page features the app never uses: plugins and the PDF viewer, WebGL, and page and touch icons
// (the window has its own icon), so none of them is loaded or fetched.
void disableUnusedFeatures(QWebEngineProfile* profile) {
  auto* settings = profile->settings();
  for (auto attribute : {QWebEngineSettings::PluginsEnabled, QWebEngineSettings::PdfViewerEnabled,
                         QWebEngineSettings::WebGLEnabled, QWebEngineSettings::AutoLoadIconsForPage,
                         QWebEngineSettings::TouchIconsEnabled}) {
    settings->setAttribute(attribute, false);
  }
}

// Attachments the page downloads go to the user's download folder, never over an existing file.
void saveDownloadsToDownloadFolder(QWebEngineProfile* profile) {
  QObject::connect(
      profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir().mkpath(folder);
        const QFileInfo suggested(download->downloadFileName());
        QString name = suggested.fileName().isEmpty() ? QStringLiteral("download") : suggested.fileName();
        for (int n = 1; QFileInfo::exists(folder + u'/' + name); ++n) {
          name = suggested.completeSuffix().isEmpty()
                     ? QStringLiteral("%1 (%2)").arg(suggested.baseName()).arg(n)
                     : QStringLiteral("%1 (%2).%3")
                           .arg(suggested.baseName())
                           .arg(n)
                           .arg(suggested.completeSuffix());
        }
        download->setDownloadDirectory(folder);
        download->setDownloadFileName(name);
        download->accept();
      });
}

// Editable text is checked with the dictionaries shipped beside the program for the user's languages;
// without any, spelling stays off (the engine would only warn about the missing files).
void checkSpelling(QWebEngineProfile* profile) {
  const QStringList languages =
      spellingLanguages(QLocale::system().uiLanguages(), dictionariesIn(dictionaryFolder()));
  if (languages.isEmpty()) return;
  profile->setSpellCheckLanguages(languages);
  profile->setSpellCheckEnabled(true);
}

}  // namespace

std::unique_ptr<QWebEngineProfile> makeWebProfile() {
  // Persistent storage (key-value store, IndexedDB, cookies) under the user's data directory.
  const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  const QString cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  QDir().mkpath(dataDir);
  auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("zelto-chat"));
  profile->setPersistentStoragePath(dataDir + QStringLiteral("/web-profile"));
  profile->setCachePath(cacheDir + QStringLiteral("/web-cache"));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  disableUnusedFeatures(profile.get());
  saveDownloadsToDownloadFolder(profile.get());
  checkSpelling(profile.get());
  return profile;
}

}  // namespace zelto
