// The HTTP/1.1 server on one port (Boost.Beast behind a pimpl, so including this is cheap).
// All handlers run on the one I/O thread: storage needs no locking, and handlers must not block
// for long.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/router.hpp"

namespace boost::asio {
class io_context;
}

namespace zelto::http {

// What the application decides about a request before its body is read.
struct BodyPlan {
  std::size_t limit = kDefaultBodyLimit;  // larger bodies are answered 413 unread
  std::optional<Response> refusal;        // answered at once; the body is never read
  // Held until the answer is written (or the connection is gone): an upload's place among the
  // uploads its user may run at once.
  std::shared_ptr<const void> hold;
};

struct ServerHooks {
  // Sees the request line and headers (no body yet): how large a body to read, or a refusal.
  std::function<BodyPlan(const Request& head)> plan;
  // Answers a whole request (WebSocket upgrades go to the router's WebSocket routes instead).
  Handler handle;
  // Adds what every answer carries (CORS) to the answers the server makes itself: 413, refusals.
  std::function<void(const Request& head, Response& response)> decorate;
};

struct ServerOptions {
  // Open connections, WebSockets included. Beyond this the server stops accepting until one
  // closes; new connections wait in the listen backlog.
  std::size_t maxConnections = 1024;
  // Open connections from one address (an IPv6 address counts by its /64). Beyond this a new
  // connection from there is closed at once, so one host cannot take every place and stop the
  // server accepting anyone else.
  std::size_t maxConnectionsPerAddress = 256;
  // The whole head of a request must be in within this: counted from the connection's start, or
  // on a kept-alive connection from the first byte of the next request. Sending it slowly buys
  // nothing.
  std::chrono::milliseconds headTimeout = std::chrono::seconds(15);
  // A kept-alive connection waits this long for the next request.
  std::chrono::milliseconds keepAliveTimeout = std::chrono::seconds(60);
  // Reading a body and writing an answer may stall this long; every piece that moves starts it
  // again, so a large upload or download on a slow link goes on for as long as it progresses.
  std::chrono::milliseconds progressTimeout = std::chrono::seconds(60);
};

class Server {
 public:
  Server(Router& router, ServerHooks hooks, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; answers the port actually bound (port 0 picks a free one). Throws on failure.
  std::uint16_t listen(const std::string& host, std::uint16_t port);
  // Serves until SIGINT/SIGTERM or stop(); runs `onStop` on the I/O thread before returning. An
  // exception that escapes a callback is logged and the loop goes on.
  void run(std::function<void()> onStop = {});
  void stop();
  // Runs `task` on the I/O thread (safe from any thread).
  void post(std::function<void()> task);
  boost::asio::io_context& ioContext();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the soft limit of open files to the hard limit; answers the limit now in force.
std::size_t raiseOpenFileLimit();

}  // namespace zelto::http
