// The HTTP/1.1 server on one port (Boost.Beast behind a pimpl, so including this is cheap).
// All handlers run on the one I/O thread: storage needs no locking, and handlers must not block
// for long.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/router.hpp"

namespace boost::asio {
class io_context;
}

namespace zelto::http {

struct ServerOptions {
  std::size_t jsonBodyLimit = 1024 * 1024;            // everything but multipart
  std::size_t multipartBodyLimit = 26 * 1024 * 1024;  // uploads (the upload handler checks its own cap)
};

class Server {
 public:
  // `handle` answers every plain request (CORS, then the router); `router` supplies WebSocket routes.
  Server(Router& router, Handler handle, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; answers the port actually bound (port 0 picks a free one). Throws on failure.
  std::uint16_t listen(const std::string& host, std::uint16_t port);
  // Serves until SIGINT/SIGTERM or stop(); runs `onStop` on the I/O thread before returning.
  void run(std::function<void()> onStop = {});
  void stop();
  // Runs `task` on the I/O thread (safe from any thread).
  void post(std::function<void()> task);
  boost::asio::io_context& ioContext();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelto::http
