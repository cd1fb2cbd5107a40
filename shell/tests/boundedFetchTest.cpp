/*
 * Checks that a fetch with a size limit returns small bodies whole, stops oversized ones and gives
 * up on a server that never answers. Each case starts a tiny HTTP server on the loopback interface
 * and sends one request to it through the fetch helper. The helper turns the callback interface
 * into a plain return value by running a local event loop. Server and client share this one
 * thread, so the server only makes progress while that loop runs. The tests call testApp() first
 * because Qt networking needs an application object.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

#include "testApp.h"
#include "updates/boundedFetch.h"

namespace {

// A server on 127.0.0.1 that answers every request with `response` (or with nothing at all).
class OneAnswerServer {
 public:
  explicit OneAnswerServer(std::optional<QByteArray> response) : response_(std::move(response)) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (!response_) continue;  // held open, silent
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // A blank line ends the request's headers, and a GET has no body after it, so the answer
          // can go out.
          if (!socket->readAll().contains("\r\n\r\n")) return;
          socket->write(*response_);
          // Pending bytes are still sent before the socket closes. For an answer without
          // Content-Length, the close is the only thing that marks the end of the body.
          socket->disconnectFromHost();
        });
      }
    });
    // No port is given, so the system picks a free one and url() reads it back.
    server_.listen(QHostAddress::LocalHost);
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(server_.serverPort()));
  }

 private:
  QTcpServer server_;
  std::optional<QByteArray> response_;
};

QByteArray answer(const char* status, const QByteArray& body) {
  return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A timeoutMs of 0 leaves the request without a time-out of its own, so that defaultTimeoutMs has
// to take effect.
zelto::FetchedBody fetch(const QUrl& url, int timeoutMs = 0,
                         int defaultTimeoutMs = zelto::kDefaultTransferTimeoutMs) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  if (timeoutMs > 0) request.setTransferTimeout(timeoutMs);
  std::optional<zelto::FetchedBody> result;
  QEventLoop loop;
  QObject context;
  zelto::fetchBounded(
      network, request, zelto::kMaxSmallBodyBytes, &context,
      [&](const zelto::FetchedBody& r) {
        result = r;
        loop.quit();
      },
      defaultTimeoutMs);
  QTimer::singleShot(120'000, &loop, &QEventLoop::quit);  // a hang fails the test instead of the run
  // Calling quit() before exec() has no effect, so if the callback has already run, entering the
  // loop would block until the timer fires.
  if (!result) loop.exec();
  EXPECT_TRUE(result) << "no answer";
  return result.value_or(zelto::FetchedBody{});
}

TEST(BoundedFetch, ReadsSmallAnswersAndStopsLargeOnes) {
  testApp();
  const QByteArray manifest = R"({"version": "0.6.0"})";
  // 2 << 20 is 2,097,152 bytes, the 2 MiB named in the cases. The limit itself is inclusive: a
  // body of exactly kMaxSmallBodyBytes must still arrive whole.
  const QByteArray huge((2 << 20), 'x');
  const QByteArray justEnough(zelto::kMaxSmallBodyBytes, 'y');
  const struct {
    const char* name;
    QByteArray response;
    int status;
    bool tooLarge;
    qsizetype bodySize;
  } cases[] = {
      {"a manifest", answer("200 OK", manifest), 200, false, manifest.size()},
      {"a body of exactly the limit", answer("200 OK", justEnough), 200, false, justEnough.size()},
      {"a manifest of 2 MiB", answer("200 OK", huge), 200, true, 0},
      {"an error page of 2 MiB", answer("500 Internal Server Error", huge), 500, true, 0},
      {"an endless body without a length",
       QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + huge + huge, 200, true, 0},
      {"a short error page", answer("404 Not Found", "gone"), 404, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneAnswerServer server(c.response);
    const auto result = fetch(server.url());
    EXPECT_EQ(result.tooLarge, c.tooLarge);
    if (!c.tooLarge) {
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.body.size(), c.bodySize);
      // An HTTP error status such as 404 is not a fetch error: the caller gets status and body,
      // with an empty error text.
      EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    } else {
      // A stopped body is dropped entirely, so a caller cannot mistake its first part for the
      // whole.
      EXPECT_TRUE(result.body.isEmpty());
      EXPECT_FALSE(result.error.isEmpty());
    }
  }
}

TEST(BoundedFetch, GivesUpOnASilentServer) {
  testApp();
  OneAnswerServer silent(std::nullopt);
  // In the first pair the default of 600 s lies beyond the helper's 120 s guard, so the test
  // passes only if the request's own 500 ms counts. In the second, 0 means none of its own, and
  // the default must act.
  for (const auto& [own, fallback] : {std::pair{500, 600'000}, std::pair{0, 500}}) {
    SCOPED_TRACE(own ? "its own time-out" : "the default time-out");
    const auto result = fetch(silent.url(), own, fallback);
    // Status 0 means no HTTP status line was ever received.
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.error.isEmpty());
  }
}

}  // namespace
