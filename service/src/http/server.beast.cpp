#include "http/server.hpp"

#include <iostream>
#include <limits>

#include "http/ws_upgrade.hpp"

namespace zelto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(120);

Request toRequest(const bhttp::request<bhttp::string_body>& in, const std::string& remote) {
  Request out;
  out.method = std::string(in.method_string());
  out.target = std::string(in.target());
  auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = parseQuery(std::string_view(out.target).substr(q + 1));
  for (const auto& field : in) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& slot = out.headers[name];
    if (!slot.empty()) slot += name == "cookie" ? "; " : ", ";
    slot += std::string(field.value());
  }
  out.body = in.body();
  out.remoteAddress = remote;
  return out;
}

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Router& router, Handler& handle, const ServerOptions& options)
      : stream_(std::move(socket)), router_(router), handle_(handle), options_(options) {}

  void start() { readHeader(); }

 private:
  void readHeader() {
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    // The limit is chosen once the header is known (onHeader); Beast would otherwise refuse a long
    // Content-Length while reading the header, before we could answer 413.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHeader(ec); });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return close(ec);
    auto& req = parser_->get();
    auto type = req[bhttp::field::content_type];
    bool multipart = type.size() >= 10 && beast::iequals(type.substr(0, 10), "multipart/");
    auto limit = multipart ? options_.multipartBodyLimit : options_.jsonBodyLimit;
    if (auto length = parser_->content_length(); length && *length > limit) return tooLarge(req.version());
    parser_->body_limit(limit);
    if (beast::iequals(req[bhttp::field::expect], "100-continue")) {
      // Clients that ask first (curl does for larger bodies) get the go-ahead at once.
      auto go = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, req.version());
      bhttp::async_write(stream_, *go, [self = shared_from_this(), go](beast::error_code e, std::size_t) {
        if (e) return self->close(e);
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code e, std::size_t) { self->onRead(e); });
  }

  void tooLarge(unsigned version) {
    // What the client will still send: the declared length less what was read with the header.
    // Without a length (chunked) there is no telling; give up after a generous amount.
    constexpr std::uint64_t kMaxDrain = 64ull * 1024 * 1024;
    auto declared = parser_->content_length();
    auto buffered = static_cast<std::uint64_t>(buffer_.size());
    drainLeft_ = declared ? (*declared > buffered ? *declared - buffered : 0) : kMaxDrain;
    if (drainLeft_ > kMaxDrain) drainLeft_ = 0;
    Response res;
    res.error(413, "The request body is too large.");
    keepAlive_ = false;
    linger_ = true;
    write(res, version, false);
  }

  // After refusing a body we never read, read (and drop) the rest of it before closing: closing
  // with unread data would reset the connection before the client has seen the answer.
  void lingerClose() {
    stream_.expires_after(std::chrono::seconds(10));
    drain();
  }
  void drain() {
    if (drainLeft_ == 0) return close({});
    stream_.async_read_some(asio::buffer(drainBuffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close(ec);
                              self->drainLeft_ -= std::min<std::uint64_t>(n, self->drainLeft_);
                              self->drain();
                            });
  }

  void onRead(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return tooLarge(parser_->get().version());
    if (ec) return close(ec);
    auto req = parser_->release();
    std::string remote;
    beast::error_code ignored;
    auto endpoint = stream_.socket().remote_endpoint(ignored);
    if (!ignored) remote = endpoint.address().to_string();

    if (beast::websocket::is_upgrade(req)) {
      auto info = toRequest(req, remote);
      if (const auto* ws = router_.matchWebSocket(info)) {
        stream_.expires_never();
        auto upgrade = std::make_unique<WsUpgrade>(std::move(stream_));
        upgrade->upgradeRequest = std::move(req);
        upgrade->request = std::move(info);
        (*ws)(std::move(upgrade));
        return;
      }
    }

    Request request = toRequest(req, remote);
    Response response;
    handle_(request, response);
    keepAlive_ = req.keep_alive();
    write(response, req.version(), req.method() == bhttp::verb::head);
  }

  void write(const Response& res, unsigned version, bool head) {
    auto msg = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(res.status),
                                                                     version);
    msg->set(bhttp::field::server, "zelto-service");
    if (!res.contentType.empty()) msg->set(bhttp::field::content_type, res.contentType);
    for (const auto& [name, value] : res.headers) msg->insert(name, value);
    msg->keep_alive(keepAlive_);
    if (head) {
      msg->content_length(res.body.size());
    } else {
      msg->body() = res.body;
      msg->prepare_payload();
    }
    bhttp::async_write(stream_, *msg, [self = shared_from_this(), msg](beast::error_code ec, std::size_t) {
      // Beast reports end_of_stream after writing an answer that closes the connection.
      if (ec == bhttp::error::end_of_stream) ec = {};
      if (ec) return self->close(ec);
      if (self->linger_) return self->lingerClose();
      if (!self->keepAlive_) return self->close({});
      self->readHeader();
    });
  }

  void close(beast::error_code) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Router& router_;
  Handler& handle_;
  const ServerOptions& options_;
  bool keepAlive_ = true;
  bool linger_ = false;
  std::uint64_t drainLeft_ = 0;
  std::array<char, 16384> drainBuffer_;
};

}  // namespace

struct Server::Impl {
  Impl(Router& r, Handler h, ServerOptions o) : router(r), handle(std::move(h)), options(o) {}
  Router& router;
  Handler handle;
  ServerOptions options;
  asio::io_context io{1};
  tcp::acceptor acceptor{io};

  void accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) std::make_shared<Session>(std::move(socket), router, handle, options)->start();
      if (acceptor.is_open()) accept();
    });
  }
};

Server::Server(Router& router, Handler handle, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(handle), options)) {}

Server::~Server() = default;

std::uint16_t Server::listen(const std::string& host, std::uint16_t port) {
  tcp::endpoint endpoint(asio::ip::make_address(host), port);
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol());
  a.set_option(asio::socket_base::reuse_address(true));
  a.bind(endpoint);
  a.listen(asio::socket_base::max_listen_connections);
  impl_->accept();
  return a.local_endpoint().port();
}

void Server::run(std::function<void()> onStop) {
  asio::signal_set signals(impl_->io, SIGINT, SIGTERM);
  signals.async_wait([this, &onStop](beast::error_code ec, int) {
    if (ec) return;
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    if (onStop) onStop();
    impl_->io.stop();
  });
  impl_->io.run();
}

void Server::stop() {
  asio::post(impl_->io, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    impl_->io.stop();
  });
}

void Server::post(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

asio::io_context& Server::ioContext() { return impl_->io; }

}  // namespace zelto::http
