#include "assets/assetScheme.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace zelto {

void registerAssetScheme() {
  QWebEngineUrlScheme scheme(kAssetScheme);
  // Host syntax gives the page a proper origin ("zelto://app") rather than an opaque one, so that
  // storage, IndexedDB and CORS work. SecureScheme makes it a secure context (required for the
  // page's crypto, storage and clipboard APIs); CorsEnabled lets the service answer it with CORS so
  // the page can call the service with credentials; LocalAccessAllowed lets the page load its own
  // module scripts, workers and images from the scheme.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl assetEntryUrl() { return QUrl(QStringLiteral("%1://%2/").arg(kAssetScheme, kAssetHost)); }

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kAssetHost)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (job->requestMethod() != "GET" && job->requestMethod() != "HEAD") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The raw (still percent-encoded) path: serveAsset decodes it exactly once.
  const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
  const AssetResponse response = serveAsset(table_, std::string_view(path.constData(), path.size()));
  // The engine's scheme jobs carry no status code; a missing page answers its text as plain text.
  // An entry's bytes live as long as the program: the reply reads them where they are.
  const std::string_view body = response.body();
  auto* buffer = new QBuffer(job);
  buffer->setData(response.entry ? QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()))
                                 : QByteArray(body.data(), static_cast<qsizetype>(body.size())));
  buffer->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(response.contentType), buffer);
  emit served();
}

}  // namespace zelto
