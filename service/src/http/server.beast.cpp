#include "http/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>

#include "http/beastRequest.hpp"
#include "http/guard.hpp"
#include "http/wsUpgrade.hpp"

namespace zelto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kFirstBackoff = std::chrono::milliseconds(50);
constexpr auto kLongestBackoff = std::chrono::milliseconds(1000);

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

// Counts open connections, in all and per address; the acceptor pauses at the overall limit and
// resumes when one ends.
struct Gate {
  std::size_t open = 0;
  std::size_t max = 0;
  std::size_t maxPerAddress = 0;
  std::map<asio::ip::address, std::size_t> byAddress;
  std::function<void()> onFree;  // set while the acceptor waits for a free place
};

// The key a peer is counted under: IPv4 as it is (also when mapped into IPv6), IPv6 by its /64,
// the block one host usually has to itself.
asio::ip::address addressKey(const asio::ip::address& address) {
  if (!address.is_v6()) return address;
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6);
  auto bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes);
}

// One connection's place at the gate, held by whoever owns the socket (a session, then a WebSocket).
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<Gate> gate, asio::ip::address address)
      : gate_(std::move(gate)), address_(address) {
    ++gate_->open;
    ++gate_->byAddress[address_];
  }
  ~ConnectionSlot() {
    --gate_->open;
    if (auto it = gate_->byAddress.find(address_); it != gate_->byAddress.end() && --it->second == 0)
      gate_->byAddress.erase(it);
    if (auto resume = std::exchange(gate_->onFree, nullptr)) resume();
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  std::shared_ptr<Gate> gate_;
  asio::ip::address address_;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Router& router, ServerHooks& hooks, const ServerOptions& options,
          std::shared_ptr<const void> slot)
      : stream_(std::move(socket)),
        router_(router),
        hooks_(hooks),
        options_(options),
        slot_(std::move(slot)) {}

  void start() {
    // A new connection has the head time-out from its start: connecting and saying nothing, or
    // saying it slowly, holds a place for no longer than that.
    stream_.expires_after(options_.headTimeout);
    readHeader();
  }

 private:
  // Between requests on a kept-alive connection: the next request's head time-out starts with
  // its first byte.
  void awaitNextRequest() {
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
  void readHeader() {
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
  void planBody() {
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
  void readBody() {
    if (parser_->is_done()) return bodyRead({});
    stream_.expires_after(options_.progressTimeout);
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->bodyRead(ec);
                             self->readBody();
                           });
  }

  void bodyRead(beast::error_code ec) {
    if (ec && ec != bhttp::error::body_limit) return close();
    const bool ok = guarded("request", [&] {
      if (ec) return tooLarge();
      serve();
    });
    if (!ok) close();
  }

  void serve() {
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

  void tooLarge() {
    Response res;
    res.error(413, "The request body is too large.");
    refuse(std::move(res));
  }

  // An answer given without reading the body; the connection closes after it.
  void refuse(Response res) {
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
  void lingerClose() {
    stream_.expires_after(std::chrono::seconds(10));
    drain();
  }
  void drain() {
    if (drainLeft_ == 0) return close();
    stream_.async_read_some(asio::buffer(drainBuffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              self->drainLeft_ -= std::min<std::uint64_t>(n, self->drainLeft_);
                              self->drain();
                            });
  }

  template <class Body>
  void prepare(bhttp::response<Body>& msg, const Response& res) {
    msg.result(static_cast<bhttp::status>(res.status));
    msg.version(version_);
    msg.set(bhttp::field::server, "zelto-service");
    if (!res.contentType.empty()) msg.set(bhttp::field::content_type, res.contentType);
    for (const auto& [name, value] : res.headers) msg.insert(name, value);
    msg.keep_alive(keepAlive_);
  }

  void write(Response res) {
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
  void send(std::shared_ptr<Message> msg) {
    using Serializer = bhttp::serializer<false, typename Message::body_type, typename Message::fields_type>;
    auto serializer = std::make_shared<Serializer>(*msg);
    writeSome(std::move(msg), std::move(serializer));
  }

  template <class Message, class Serializer>
  void writeSome(std::shared_ptr<Message> msg, std::shared_ptr<Serializer> serializer) {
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

  void written() {
    hold_.reset();
    if (linger_) return lingerClose();
    if (!keepAlive_) return close();
    awaitNextRequest();
  }

  std::string remote() {
    beast::error_code ignored;
    auto endpoint = stream_.socket().remote_endpoint(ignored);
    return ignored ? std::string() : endpoint.address().to_string();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Router& router_;
  ServerHooks& hooks_;
  const ServerOptions& options_;
  std::shared_ptr<const void> slot_;
  std::shared_ptr<const void> hold_;  // the plan's hold, until the answer is written
  Request head_;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool linger_ = false;
  std::uint64_t drainLeft_ = 0;
  std::array<char, 16384> drainBuffer_;
};

// Running out of descriptors (or memory) is not cured by trying again at once: accept() would
// fail in a tight loop with the connection still waiting in the backlog.
bool isResourceShortage(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec.value() == ENFILE;
}

}  // namespace

struct Server::Impl {
  Impl(Router& r, ServerHooks h, ServerOptions o) : router(r), hooks(std::move(h)), options(o) {
    gate->max = std::max<std::size_t>(options.maxConnections, 1);
    gate->maxPerAddress = std::max<std::size_t>(options.maxConnectionsPerAddress, 1);
  }
  ~Impl() { gate->onFree = nullptr; }

  Router& router;
  ServerHooks hooks;
  ServerOptions options;
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  std::chrono::milliseconds backoff{0};

  void accept() {
    if (!acceptor.is_open()) return;
    if (gate->open >= gate->max) {
      gate->onFree = [this] { asio::post(io, [this] { accept(); }); };
      return;
    }
    acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) return acceptFailed(ec);
      backoff = std::chrono::milliseconds(0);
      guarded("connection", [&] {
        // Answers go out whole at once: with Nagle's algorithm the last piece of a large answer
        // would wait for the client's delayed acknowledgement.
        beast::error_code ignored;
        const auto peer = socket.remote_endpoint(ignored);
        if (ignored) return;  // gone already
        const auto address = addressKey(peer.address());
        if (auto it = gate->byAddress.find(address);
            it != gate->byAddress.end() && it->second >= gate->maxPerAddress)
          return;  // closed at once: this host holds its share of places already
        socket.set_option(tcp::no_delay(true), ignored);
        auto slot = std::make_shared<const ConnectionSlot>(gate, address);
        std::make_shared<Session>(std::move(socket), router, hooks, options, std::move(slot))->start();
      });
      accept();
    });
  }

  void acceptFailed(const beast::error_code& ec) {
    if (!isResourceShortage(ec)) return accept();  // the peer gave up meanwhile, and the like
    if (backoff.count() == 0)
      std::cerr << "warning: cannot accept connections: " << ec.message() << std::endl;
    backoff = backoff.count() == 0 ? kFirstBackoff : std::min(backoff * 2, kLongestBackoff);
    retry.expires_after(backoff);
    retry.async_wait([this](beast::error_code e) {
      if (!e) accept();
    });
  }

  void shutDown() {
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    gate->onFree = nullptr;
  }
};

Server::Server(Router& router, ServerHooks hooks, ServerOptions options)
    : impl_(std::make_unique<Impl>(router, std::move(hooks), options)) {}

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
    impl_->shutDown();
    if (onStop) guarded("stopping", onStop);
    impl_->io.stop();
  });
  // The callbacks catch their own errors; this is the last line, should one slip through.
  for (;;) {
    try {
      impl_->io.run();
      return;
    } catch (const std::exception& e) {
      std::cerr << "error: uncaught in the I/O loop: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "error: uncaught in the I/O loop" << std::endl;
    }
  }
}

void Server::stop() {
  asio::post(impl_->io, [this] {
    impl_->shutDown();
    impl_->io.stop();
  });
}

void Server::post(std::function<void()> task) {
  asio::post(impl_->io, [task = std::move(task)] { guarded("task", task); });
}

asio::io_context& Server::ioContext() { return impl_->io; }

std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::size_t>::max()
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace zelto::http
