/*
 * Implements the sockets and the repeating timer on Boost.Beast and Asio. `webSocketHandler` runs
 * `admit`, then hands the stream to a `BeastWebSocket`, which completes the handshake even for a
 * refusal and starts a read loop. Outgoing frames pass through a queue with one write in flight,
 * and a close waits for that write. Calls into outside code go through `http::guarded`, whose
 * false result closes the socket during admission, setup or a message.
 */
#include "realtime/webSocket.hpp"

#include <deque>

#include "http/guard.hpp"
#include "http/server.hpp"
#include "http/wsUpgrade.hpp"

namespace zelto::realtime {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

// No one needs to own this object: each pending operation captures `self`, and it is freed once
// the last handler is gone and nobody else holds it. `closing_` stops new frames and message
// callbacks, `closeSent_` keeps the close to one, and `finished_` marks the end, after which
// `send` and `close` do nothing.
class BeastWebSocket : public WebSocket, public std::enable_shared_from_this<BeastWebSocket> {
 public:
  BeastWebSocket(beast::tcp_stream&& stream, std::shared_ptr<const void> slot, WebSocketOptions options)
      : ws_(std::move(stream)), slot_(std::move(slot)), options_(options) {}

  void start(beast::http::request<beast::http::string_body> request, std::optional<std::uint16_t> refuseWith,
             std::string refuseReason, std::function<void(std::shared_ptr<WebSocket>)> ready) {
    // Small frames go out at once rather than waiting for the peer's delayed acknowledgement.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    // Puts time limits on the handshakes, so a peer that stalls ends in an error and does not hold
    // the socket open.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(options_.maxMessageBytes);
    ws_.binary(options_.binary);
    // A message goes out as one frame: split into small fragments, a large document costs the
    // receiving page one event per piece.
    ws_.auto_fragment(false);
    ws_.async_accept(request, [self = shared_from_this(), refuseWith, refuseReason = std::move(refuseReason),
                               ready = std::move(ready)](beast::error_code ec) {
      if (ec) return self->finish();
      auto refusal = refuseWith;
      // `ready` runs before the first read, so its callbacks are set when the first message
      // arrives. If it fails, the socket closes with an internal error and no reason text.
      if (!refusal && !http::guarded("opening a socket", [&] { ready(self); })) {
        refusal = kCloseInternalError;
      }
      if (refusal) self->close(*refusal, refuseWith ? refuseReason : "");
      self->read();  // a refused socket drains until the client answers the close
    });
  }

  void send(std::shared_ptr<const std::string> frame) override {
    if (closing_ || finished_) return;
    queuedBytes_ += frame->size();
    queue_.push_back(std::move(frame));
    // The count includes the frame being written. With the default 8 MiB, a third frame of 3 MiB
    // makes 9 MiB while the first is still going out: the backlog is dropped and the socket
    // closed.
    if (queuedBytes_ > options_.maxQueuedBytes) {
      queue_.clear();
      queuedBytes_ = 0;
      close(1008, "too slow");
      return;
    }
    if (!writing_) write();
  }

  void close(std::uint16_t code, std::string_view reason) override {
    if (closing_ || finished_) return;
    closing_ = true;
    closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), std::string(reason));
    // A close may not overlap a write in Beast. With one in flight, its completion sends the close
    // and the frames still queued are not sent.
    if (!writing_) sendClose();
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      auto data = self->buffer_.data();
      std::string_view message(static_cast<const char*>(data.data()), data.size());
      if (self->onMessage && !self->closing_ &&
          !http::guarded("a socket message", [&] { self->onMessage(message); })) {
        self->close(kCloseInternalError, "");
      }
      // `message` points into this buffer, so it is valid until here; a callback that needs the
      // text longer must copy it.
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void write() {
    writing_ = true;
    // The handler holds its own reference, because the bytes must outlive the write even if `send`
    // or `finish` clears the queue meanwhile.
    auto frame = queue_.front();
    ws_.async_write(asio::buffer(*frame),
                    [self = shared_from_this(), frame](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec) return self->finish();
                      // An overflow in `send` may have emptied the queue during the write; then
                      // there is nothing left to pop or subtract.
                      if (!self->queue_.empty() && self->queue_.front() == frame) {
                        self->queuedBytes_ -= std::min(self->queuedBytes_, frame->size());
                        self->queue_.pop_front();
                      }
                      if (self->closing_) return self->sendClose();
                      if (!self->queue_.empty()) self->write();
                    });
  }

  void sendClose() {
    if (closeSent_) return;
    closeSent_ = true;
    ws_.async_close(closeReason_, [self = shared_from_this()](beast::error_code) {
      // The pending read ends with the close handshake; a peer that never answers is cut off.
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    });
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    queue_.clear();
    // Moving the callback out makes it run once and releases what it captured, such as the user's
    // socket place, right after the call.
    if (auto cb = std::exchange(onClosed, nullptr)) http::guarded("closing a socket", cb);
    onMessage = nullptr;
  }

  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<const void> slot_;  // this connection's place among the server's
  WebSocketOptions options_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  // Bytes of all frames in `queue_`; the front one stays there until its write completes.
  std::size_t queuedBytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool finished_ = false;
  websocket::close_reason closeReason_;
};

// The next wait is set after `tick` returns, so runs do not overlap and the period counts from the
// end of the last one. A failed tick does not stop the chain; a cancelled timer does. The pending
// handler is what keeps the timer alive.
void scheduleTick(std::shared_ptr<asio::steady_timer> timer, std::chrono::milliseconds period,
                  std::shared_ptr<std::function<void()>> tick) {
  timer->expires_after(period);
  timer->async_wait([timer, period, tick](beast::error_code ec) {
    if (ec) return;
    http::guarded("a timer", *tick);
    scheduleTick(timer, period, tick);
  });
}

}  // namespace

std::function<void(std::unique_ptr<http::WsUpgrade>)> webSocketHandler(
    WebSocketOptions options, std::function<Admission(const http::Request&)> admit) {
  return [options, admit = std::move(admit)](std::unique_ptr<http::WsUpgrade> upgrade) {
    Admission admission;
    if (!http::guarded("admitting a socket", [&] { admission = admit(upgrade->request); })) {
      admission = {kCloseInternalError, {}, {}};
    }
    // The stream is moved out after `admit` has seen the request. The local pointer may go at the
    // end of this call, since `start` leaves a pending accept that holds the socket.
    auto socket =
        std::make_shared<BeastWebSocket>(std::move(upgrade->stream), std::move(upgrade->slot), options);
    socket->start(std::move(upgrade->upgradeRequest), admission.refuseWith, std::move(admission.refuseReason),
                  std::move(admission.ready));
  };
}

void runEvery(http::Server& server, std::chrono::milliseconds period, std::function<void()> tick) {
  auto timer = std::make_shared<asio::steady_timer>(server.ioContext());
  scheduleTick(timer, period, std::make_shared<std::function<void()>>(std::move(tick)));
}

}  // namespace zelto::realtime
