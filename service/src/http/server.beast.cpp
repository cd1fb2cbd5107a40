#include "http/server.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <map>

#include "http/guard.hpp"
#include "http/session.hpp"

namespace zelto::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kFirstBackoff = std::chrono::milliseconds(50);
constexpr auto kLongestBackoff = std::chrono::milliseconds(1000);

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
