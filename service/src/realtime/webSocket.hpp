// A server-side WebSocket as the realtime and slate modules use it, free of Beast: frames in
// through `onMessage`, frames out through `send`, a close code out through `close`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/closeCodes.hpp"
#include "http/request.hpp"
#include "realtime/hub.hpp"

namespace zelto::http {
struct WsUpgrade;
class Server;
}  // namespace zelto::http

namespace zelto::realtime {

class WebSocket : public Connection {
 public:
  // Called with each complete message; binary sockets get the raw bytes.
  std::function<void(std::string_view message)> onMessage;
  // Called once when the socket is gone (closed by either side or failed).
  std::function<void()> onClosed;
};

struct WebSocketOptions {
  bool binary = false;  // frames sent are binary (slates) or text (realtime)
  std::size_t maxMessageBytes = 64 * 1024;
  std::size_t maxQueuedBytes = 8 * 1024 * 1024;  // a reader this far behind is disconnected
};

// What to do with an upgrade request. With `refuseWith` the handshake completes and the socket is
// closed at once with that code (the client sees the code, not a failed handshake); otherwise
// `ready` gets the open socket, sets its callbacks, and reading starts when it returns.
struct Admission {
  std::optional<std::uint16_t> refuseWith;
  std::string refuseReason;  // the close frame's reason
  std::function<void(std::shared_ptr<WebSocket>)> ready;
};

// A router WebSocket handler: `admit` sees the request (route params, `?token=`) first.
std::function<void(std::unique_ptr<http::WsUpgrade>)> webSocketHandler(
    WebSocketOptions options, std::function<Admission(const http::Request&)> admit);

// Runs `tick` on the server's I/O thread every `period`, for as long as the server runs.
void runEvery(http::Server& server, std::chrono::milliseconds period, std::function<void()> tick);

}  // namespace zelto::realtime
