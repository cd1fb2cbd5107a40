#include "http/session.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

#include "http/beastRequest.hpp"
#include "http/guard.hpp"
#include "http/wsUpgrade.hpp"

namespace zelto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A slice of a file as a response body, read in pieces while it is written: a download never
// sits in memory whole.
struct FileSliceBody {
  struct value_type {
    beast::file file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  static std::uint64_t size(const value_type& body) { return body.length; }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body), remain_(body.length) {}
    void init(beast::error_code& ec) { body_.file.seek(body_.offset, ec); }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      const auto amount = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, sizeof buffer_));
      if (amount == 0) {
        ec = {};
        return boost::none;
      }
      const auto got = body_.file.read(buffer_, amount, ec);
      if (ec) return boost::none;
      if (got == 0) {
        ec = bhttp::error::short_read;
        return boost::none;
      }
      remain_ -= got;
      return std::make_pair(asio::const_buffer(buffer_, got), remain_ > 0);
    }

   private:
    value_type& body_;
    std::uint64_t remain_;
    char buffer_[64 * 1024];
  };
};

}  // namespace

Session::Session(tcp::socket&& socket, Router& router, ServerHooks& hooks, const ServerOptions& options,
                 std::shared_ptr<const void> slot)
    : stream_(std::move(socket)), router_(router), hooks_(hooks), options_(options), slot_(std::move(slot)) {}

void Session::start() {
  // A new connection has the head time-out from its start: connecting and saying nothing, or
  // saying it slowly, holds a place for no longer than that.
  stream_.expires_after(options_.headTimeout);
  readHeader();
}

// Between requests on a kept-alive connection: the next request's head time-out starts with
// its first byte.
void Session::awaitNextRequest() {
  if (buffer_.size() > 0) {  // pipelined: it has begun already
    stream_.expires_after(options_.headTimeout);
    return readHeader();
  }
  stream_.expires_after(options_.keepAliveTimeout);
  stream_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            if (ec) return self->close();
                            self->buffer_.commit(n);
                            self->stream_.expires_after(self->options_.headTimeout);
                            self->readHeader();
                          });
}

// Reads the head under the deadline already set.
void Session::readHeader() {
  parser_.emplace();
  parser_->header_limit(64 * 1024);
  // The limit is chosen once the header is known (plan); Beast would otherwise refuse a long
  // Content-Length while reading the header, before we could answer 413.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  hold_.reset();
  bhttp::async_read_header(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->close();
                             if (!guarded("request", [&] { self->planBody(); })) self->close();
                           });
}

// Routes and authenticates before the body is read: only a signed-in caller of an upload route
// may send a large body.
void Session::planBody() {
  const auto& header = parser_->get();
  head_ = requestFromHeader(header, remote());
  version_ = header.version();
  keepAlive_ = header.keep_alive();
  BodyPlan plan = hooks_.plan ? hooks_.plan(head_) : BodyPlan{};
  if (plan.refusal) return refuse(std::move(*plan.refusal));
  hold_ = std::move(plan.hold);
  if (auto length = parser_->content_length(); length && *length > plan.limit) return tooLarge();
  parser_->body_limit(plan.limit);
  if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
    // Clients that ask first (curl does for larger bodies) get the go-ahead at once.
    auto go = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, version_);
    stream_.expires_after(options_.progressTimeout);
    bhttp::async_write(stream_, *go, [self = shared_from_this(), go](beast::error_code e, std::size_t) {
      if (e) return self->close();
      self->readBody();
    });
    return;
  }
  readBody();
}

// The body comes in pieces, each within the progress time-out of the last.
void Session::readBody() {
  if (parser_->is_done()) return bodyRead({});
  stream_.expires_after(options_.progressTimeout);
  bhttp::async_read_some(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                           if (ec) return self->bodyRead(ec);
                           self->readBody();
                         });
}

void Session::bodyRead(beast::error_code ec) {
  if (ec && ec != bhttp::error::body_limit) return close();
  const bool ok = guarded("request", [&] {
    if (ec) return tooLarge();
    serve();
  });
  if (!ok) close();
}

void Session::serve() {
  auto message = parser_->release();
  if (beast::websocket::is_upgrade(message)) {
    if (const auto* ws = router_.matchWebSocket(head_)) {
      stream_.expires_never();
      auto upgrade = std::make_unique<WsUpgrade>(std::move(stream_));
      upgrade->upgradeRequest = std::move(message);
      upgrade->request = std::move(head_);
      upgrade->slot = std::move(slot_);
      (*ws)(std::move(upgrade));
      return;
    }
  }
  head_.body = std::move(message.body());
  Response response;
  hooks_.handle(head_, response);
  write(std::move(response));
}

void Session::tooLarge() {
  Response res;
  res.error(413, "The request body is too large.");
  refuse(std::move(res));
}

// An answer given without reading the body; the connection closes after it.
void Session::refuse(Response res) {
  if (hooks_.decorate) hooks_.decorate(head_, res);
  // What the client will still send: the declared length less what was read with the header.
  // Without a length (chunked) there is no telling; give up after a generous amount.
  constexpr std::uint64_t kMaxDrain = 64ull * 1024 * 1024;
  auto declared = parser_->content_length();
  auto buffered = static_cast<std::uint64_t>(buffer_.size());
  drainLeft_ = declared ? (*declared > buffered ? *declared - buffered : 0) : kMaxDrain;
  if (drainLeft_ > kMaxDrain) drainLeft_ = 0;
  keepAlive_ = false;
  linger_ = true;
  write(std::move(res));
}

// After refusing a body we never read, read (and drop) the rest of it before closing: closing
// with unread data would reset the connection before the client has seen the answer.
void Session::lingerClose() {
  stream_.expires_after(std::chrono::seconds(10));
  drain();
}
void Session::drain() {
  if (drainLeft_ == 0) return close();
  stream_.async_read_some(asio::buffer(drainBuffer_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            if (ec) return self->close();
                            self->drainLeft_ -= std::min<std::uint64_t>(n, self->drainLeft_);
                            self->drain();
                          });
}

template <class Body>
void Session::prepare(bhttp::response<Body>& msg, const Response& res) {
  msg.result(static_cast<bhttp::status>(res.status));
  msg.version(version_);
  msg.set(bhttp::field::server, "zelto-service");
  if (!res.contentType.empty()) msg.set(bhttp::field::content_type, res.contentType);
  for (const auto& [name, value] : res.headers) msg.insert(name, value);
  msg.keep_alive(keepAlive_);
}

void Session::write(Response res) {
  const bool head = head_.method == "HEAD";
  if (res.file) {
    if (head) {
      auto msg = std::make_shared<bhttp::response<bhttp::empty_body>>();
      prepare(*msg, res);
      msg->content_length(res.file->length);
      return send(msg);
    }
    auto msg = std::make_shared<bhttp::response<FileSliceBody>>();
    beast::error_code ec;
    msg->body().file.open(res.file->path.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      std::cerr << "error: cannot open " << res.file->path << ": " << ec.message() << std::endl;
      Response missing;
      missing.error(404, "File not found.");
      if (hooks_.decorate) hooks_.decorate(head_, missing);
      return write(std::move(missing));
    }
    msg->body().offset = res.file->offset;
    msg->body().length = res.file->length;
    prepare(*msg, res);
    msg->prepare_payload();
    return send(msg);
  }
  auto msg = std::make_shared<bhttp::response<bhttp::string_body>>();
  prepare(*msg, res);
  if (head) {
    msg->content_length(res.body.size());
  } else {
    msg->body() = std::move(res.body);
    msg->prepare_payload();
  }
  send(msg);
}

// The answer goes out in pieces, each within the progress time-out of the last.
template <class Message>
void Session::send(std::shared_ptr<Message> msg) {
  using Serializer = bhttp::serializer<false, typename Message::body_type, typename Message::fields_type>;
  auto serializer = std::make_shared<Serializer>(*msg);
  writeSome(std::move(msg), std::move(serializer));
}

template <class Message, class Serializer>
void Session::writeSome(std::shared_ptr<Message> msg, std::shared_ptr<Serializer> serializer) {
  stream_.expires_after(options_.progressTimeout);
  bhttp::async_write_some(
      stream_, *serializer,
      [self = shared_from_this(), msg, serializer](beast::error_code ec, std::size_t) mutable {
        // Beast reports end_of_stream after writing an answer that closes the connection.
        if (ec == bhttp::error::end_of_stream) ec = {};
        if (ec) return self->close();
        if (!serializer->is_done()) return self->writeSome(std::move(msg), std::move(serializer));
        self->written();
      });
}

void Session::written() {
  hold_.reset();
  if (linger_) return lingerClose();
  if (!keepAlive_) return close();
  awaitNextRequest();
}

std::string Session::remote() {
  beast::error_code ignored;
  auto endpoint = stream_.socket().remote_endpoint(ignored);
  return ignored ? std::string() : endpoint.address().to_string();
}

void Session::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.close();
}

}  // namespace zelto::http
