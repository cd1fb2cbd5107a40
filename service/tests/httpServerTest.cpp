// The HTTP server over real sockets on loopback, with short time-outs: a head sent slowly is cut
// off at its deadline, a body or an answer that keeps moving is not, and one address cannot take
// every connection place.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "http/server.hpp"

using namespace zelto::http;
using namespace std::chrono_literals;

namespace {

// A blocking client socket; every wait ends after 30 s at the latest, so a fault fails the test
// instead of hanging it.
class Client {
 public:
  explicit Client(std::uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval guard{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof guard);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) std::perror("bind");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view data) {
    while (!data.empty()) {
      const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Whether the server closed the connection (end of stream or reset), waiting at most `wait`.
  bool closedWithin(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) == 0) return false;
    char c;
    const auto n = ::recv(fd_, &c, 1, MSG_PEEK);
    return n <= 0;
  }
  // Everything up to the end of an answer's head; empty when the connection ended first.
  std::string readHead() {
    std::string got;
    char c;
    while (got.find("\r\n\r\n") == std::string::npos) {
      if (::recv(fd_, &c, 1, 0) != 1) return {};
      got += c;
    }
    return got;
  }
  // Reads `count` bytes, `piece` at a time with `pause` between pieces; answers how many came.
  std::size_t readSlowly(std::size_t count, std::size_t piece, std::chrono::milliseconds pause) {
    std::string buffer(piece, '\0');
    std::size_t got = 0;
    while (got < count) {
      const auto n = ::recv(fd_, buffer.data(), std::min(piece, count - got), 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(pause);
    }
    return got;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct RunningServer {
  Router router;
  std::optional<Server> server;
  std::thread thread;
  std::uint16_t port = 0;

  explicit RunningServer(ServerOptions options) {
    router.get("/health", [](Request&, Response& res) { res.body = "ok"; });
    router.post(
        "/upload", [](Request& req, Response& res) { res.body = std::to_string(req.body.size()); },
        64 * 1024 * 1024);
    router.get("/download", [this](Request&, Response& res) {
      res.contentType = "application/octet-stream";
      res.file = FileSlice{download.string(), 0, kDownloadBytes};
    });
    ServerHooks hooks;
    hooks.plan = [this](const Request& head) { return BodyPlan{router.bodyLimit(head), {}, {}}; };
    hooks.handle = [this](Request& req, Response& res) { router.dispatch(req, res); };
    server.emplace(router, std::move(hooks), options);
    port = server->listen("127.0.0.1", 0);
    thread = std::thread([this] { server->run(); });
  }
  ~RunningServer() {
    server->stop();
    thread.join();
    std::filesystem::remove(download);
  }

  static constexpr std::uint64_t kDownloadBytes = 24 * 1024 * 1024;
  std::filesystem::path download = [] {
    auto path = std::filesystem::temp_directory_path() / ("zelto-download-" + std::to_string(::getpid()));
    std::ofstream out(path, std::ios::binary);
    const std::string block(1024 * 1024, 'd');
    for (std::uint64_t i = 0; i < kDownloadBytes / block.size(); ++i) out << block;
    return path;
  }();
};

}  // namespace

// Trickling the head in a byte at a time holds the connection no longer than the head time-out;
// neither does saying nothing at all.
TEST(HttpServer, CutsOffAHeadThatTakesTooLongHoweverSlowlyItComes) {
  ServerOptions options;
  options.headTimeout = 1s;
  RunningServer running(options);
  Client silent(running.port);
  Client trickle(running.port);
  ASSERT_TRUE(trickle.send("GET /health HTTP/1.1\r\nHost: x\r\nX-Padding: "));
  bool closed = false;
  // A byte every 100 ms for at most 30 s; the head never ends, so only the server ends it.
  for (int i = 0; i < 300 && !closed; ++i) closed = !trickle.send("a") || trickle.closedWithin(100ms);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(silent.closedWithin(30s));
}

// The head time-out does not cover the body: an upload and a download that keep moving go on
// far beyond it (and beyond the progress time-out), on one kept-alive connection.
TEST(HttpServer, LetsBodiesAndAnswersGoOnWhileTheyMove) {
  ServerOptions options;
  options.headTimeout = 1s;
  options.progressTimeout = 1s;
  RunningServer running(options);
  Client client(running.port);

  const std::size_t pieces = 40, piece = 16 * 1024;
  ASSERT_TRUE(client.send(
      "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(pieces * piece) + "\r\n\r\n"));
  for (std::size_t i = 0; i < pieces; ++i) {  // 4 s in all, a piece every 100 ms
    ASSERT_TRUE(client.send(std::string(piece, 'u'))) << "cut off after " << i << " pieces";
    std::this_thread::sleep_for(100ms);
  }
  const auto answer = client.readHead();
  ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  const auto length = std::to_string(pieces * piece);
  ASSERT_EQ(client.readSlowly(length.size(), length.size(), 0ms), length.size());

  // The download is far larger than what the kernel buffers for a slow reader, so the server
  // writes it piece by piece for as long as the reader takes.
  ASSERT_TRUE(client.send("GET /download HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto head = client.readHead();
  ASSERT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
  EXPECT_EQ(client.readSlowly(RunningServer::kDownloadBytes, 512 * 1024, 100ms),
            RunningServer::kDownloadBytes);
}

// Connections beyond an address's share are closed at once; the server keeps accepting others.
TEST(HttpServer, KeepsEachAddressToItsShareOfConnections) {
  ServerOptions options;
  options.maxConnections = 3;
  options.maxConnectionsPerAddress = 2;
  RunningServer running(options);
  Client first(running.port, "127.0.0.2"), second(running.port, "127.0.0.2"),
      third(running.port, "127.0.0.2");
  ASSERT_TRUE(third.connected());
  EXPECT_TRUE(third.closedWithin(30s));
  EXPECT_FALSE(first.closedWithin(0ms));

  Client other(running.port, "127.0.0.1");
  ASSERT_TRUE(other.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto head = other.readHead();
  EXPECT_EQ(head.rfind("HTTP/1.1 200", 0), 0u) << head;
}
