// One HTTP GET whose answer is read into memory up to a limit: the updater's manifest and the short
// answers of a failing server. A server that sends more, or stops sending, cannot make the app hold
// its bytes or wait for it forever.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <functional>

namespace zelto {

// About one MiB: far more than a manifest or an error page holds.
inline constexpr qint64 kMaxSmallBodyBytes = 1 << 20;
// A request that has not moved for this long ends, when its caller set no time-out of its own.
inline constexpr int kDefaultTransferTimeoutMs = 30'000;

struct FetchedBody {
  int status = 0;         // 0: no HTTP answer (see error)
  QByteArray body;        // at most the limit
  bool tooLarge = false;  // the body passed the limit and the transfer was stopped
  QString error;          // empty when the transfer completed
};

// Fetches `request` (with `defaultTimeoutMs` unless it has a transfer time-out of its own) and calls
// `done` once, on `context`'s thread.
void fetchBounded(QNetworkAccessManager& network, QNetworkRequest request, qint64 limit, QObject* context,
                  std::function<void(const FetchedBody&)> done,
                  int defaultTimeoutMs = kDefaultTransferTimeoutMs);

}  // namespace zelto
