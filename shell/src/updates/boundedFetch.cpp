/*
 * Collects the answer of a GET chunk by chunk in a FetchedBody shared by both handlers, stops the
 * transfer once the limit is passed, and hands over the result when the reply finishes, whether it
 * succeeded, failed or was aborted.
 */
#include "updates/boundedFetch.h"

#include <QNetworkReply>

#include <memory>

namespace zelto {

void fetchBounded(QNetworkAccessManager& network, QNetworkRequest request, qint64 limit, QObject* context,
                  std::function<void(const FetchedBody&)> done, int defaultTimeoutMs) {
  if (request.transferTimeout() <= 0) request.setTransferTimeout(defaultTimeoutMs);
  QNetworkReply* reply = network.get(request);
  auto result = std::make_shared<FetchedBody>();
  QObject::connect(reply, &QNetworkReply::readyRead, context, [reply, result, limit] {
    if (result->tooLarge) return;
    const QByteArray chunk = reply->readAll();
    // Exactly `limit` bytes are accepted: with a limit of 10 and 8 held, a chunk of 2 fits and one
    // of 3 stops the transfer.
    if (result->body.size() + chunk.size() > limit) {
      result->tooLarge = true;
      result->body.clear();
      // Stopped once this handler has returned: aborting inside it reports the error twice.
      QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
      return;
    }
    result->body.append(chunk);
  });
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, result, limit, done = std::move(done)] {
    reply->deleteLater();
    result->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!result->tooLarge) {
      const QByteArray rest = reply->readAll();
      if (result->body.size() + rest.size() > limit) {
        result->tooLarge = true;
        result->body.clear();
      } else {
        result->body.append(rest);
      }
    }
    if (result->tooLarge) {
      // Replaces the text of the abort that this function caused itself. An HTTP error answer such
      // as 404 has a status, so it gets no error text.
      result->error = QStringLiteral("the answer is larger than %1 bytes").arg(limit);
    } else if (reply->error() != QNetworkReply::NoError && result->status == 0) {
      result->error = reply->errorString();
    }
    done(*result);
  });
}

}  // namespace zelto
