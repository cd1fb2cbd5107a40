#include "push/delivery.hpp"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <pthread.h>

#include "push/encryption.hpp"
#include "push/endpoint.hpp"

namespace zelto::push {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

std::int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// An exchange that failed before an answer arrived, and one whose host resolved only to
// addresses that may not be reached.
constexpr int kNoAnswer = -1;
constexpr int kRefusedAddress = -2;
using Finish = std::function<void(int status)>;

// One POST to a push service over a fresh connection, under one deadline for all of it.
template <class Stream>
class Exchange : public std::enable_shared_from_this<Exchange<Stream>> {
 public:
  template <class... StreamArgs>
  Exchange(asio::io_context& io, PushEndpoint endpoint, EndpointPolicy policy,
           bhttp::request<bhttp::string_body> request, std::chrono::seconds timeout, Finish finish,
           StreamArgs&&... streamArgs)
      : stream_(io, std::forward<StreamArgs>(streamArgs)...),
        resolver_(io),
        deadline_(io),
        endpoint_(std::move(endpoint)),
        policy_(policy),
        request_(std::move(request)),
        timeout_(timeout),
        finish_(std::move(finish)) {}

  void start() {
    auto self = this->shared_from_this();
    deadline_.expires_after(timeout_);
    deadline_.async_wait([self](beast::error_code ec) {
      if (ec) return;  // cancelled: the exchange ended in time
      self->resolver_.cancel();
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().close(ignored);
    });
    resolver_.async_resolve(endpoint_.host, endpoint_.port,
                            [self](beast::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return self->end(kNoAnswer);
                              self->connect(results);
                            });
  }

 private:
  // Only addresses that may be reached are tried: a name may resolve to this machine or a
  // private network as well as to the literal the endpoint was checked as.
  std::vector<tcp::endpoint> allowed(const tcp::resolver::results_type& results) const {
    std::vector<tcp::endpoint> out;
    for (const auto& entry : results) {
      const auto address = entry.endpoint().address();
      const IpBytes bytes =
          address.is_v4() ? mappedIpv4(address.to_v4().to_bytes()) : IpBytes(address.to_v6().to_bytes());
      if (addressRefusal(bytes, endpoint_.tls, policy_).empty()) out.push_back(entry.endpoint());
    }
    return out;
  }

  void connect(const tcp::resolver::results_type& results) {
    auto self = this->shared_from_this();
    auto targets = allowed(results);
    if (targets.empty()) return end(kRefusedAddress);
    beast::get_lowest_layer(stream_).async_connect(
        targets, [self](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return self->end(kNoAnswer);
          if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            self->write();
          } else {
            self->handshake();
          }
        });
  }

  void handshake() {
    auto self = this->shared_from_this();
    auto* ssl = stream_.native_handle();
    beast::error_code ec;
    asio::ip::make_address(endpoint_.host, ec);
    // Server names are sent for host names only, never for address literals.
    if (ec && SSL_set_tlsext_host_name(ssl, endpoint_.host.c_str()) != 1) return end(kNoAnswer);
    stream_.set_verify_mode(ssl::verify_peer);
    stream_.set_verify_callback(ssl::host_name_verification(endpoint_.host));
    stream_.async_handshake(ssl::stream_base::client, [self](beast::error_code e) {
      if (e) return self->end(kNoAnswer);
      self->write();
    });
  }

  void write() {
    auto self = this->shared_from_this();
    bhttp::async_write(stream_, request_, [self](beast::error_code ec, std::size_t) {
      if (ec) return self->end(kNoAnswer);
      self->read();
    });
  }

  void read() {
    auto self = this->shared_from_this();
    parser_.body_limit(64 * 1024);
    bhttp::async_read(stream_, buffer_, parser_, [self](beast::error_code ec, std::size_t) {
      // The status line decides; a body cut short (a server that closes without ending TLS
      // properly, say) does not change it.
      const bool answered = !ec || self->parser_.is_header_done();
      self->end(answered ? static_cast<int>(self->parser_.get().result_int()) : kNoAnswer);
    });
  }

  void end(int status) {
    if (!finish_) return;
    deadline_.cancel();
    // The outcome is recorded before the connection closes, so a push service that sees the close
    // knows its answer has been taken in.
    auto finish = std::move(finish_);
    finish_ = nullptr;
    finish(status);
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  Stream stream_;
  tcp::resolver resolver_;
  asio::steady_timer deadline_;
  PushEndpoint endpoint_;
  EndpointPolicy policy_;
  bhttp::request<bhttp::string_body> request_;
  std::chrono::seconds timeout_;
  Finish finish_;
  beast::flat_buffer buffer_;
  bhttp::response_parser<bhttp::string_body> parser_;
};

}  // namespace

struct PushDelivery::Impl {
  Impl(const VapidKeys& keys, DeliveryOptions opts)
      : options(std::move(opts)), signer(keys, options.subject), work(asio::make_work_guard(io)) {
    tls.set_default_verify_paths();
    if (!options.extraAuthorities.empty())
      tls.add_certificate_authority(asio::buffer(options.extraAuthorities));
    tls.set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                    ssl::context::no_tlsv1_1);
    thread = std::thread([this] { io.run(); });
    pthread_setname_np(thread.native_handle(), "zelto-push");
  }

  ~Impl() {
    work.reset();
    io.stop();
    if (thread.joinable()) thread.join();
  }

  // On the delivery thread from here on.
  struct Queued {
    PushJob job;
    PushEndpoint endpoint;
  };
  // The messages waiting for one push service, and its share of the slots in use.
  struct Host {
    std::deque<Queued> waiting;
    std::size_t inFlight = 0;
  };

  // `evict`: the host one of whose waiting messages makes room for this one (see enqueue).
  void accept(PushJob job, PushEndpoint endpoint, std::optional<std::string> evict) {
    const std::string host = endpoint.host;
    if (evict) {
      auto it = hosts.find(*evict);
      if (it == hosts.end() || it->second.waiting.empty()) {
        // All of its messages went out meanwhile: this one does not fit after all.
        std::lock_guard lock(countMutex);
        ++queuedByHost[*evict];
        if (auto mine = queuedByHost.find(host); mine != queuedByHost.end() && --mine->second == 0)
          queuedByHost.erase(mine);
        return;
      }
      it->second.waiting.pop_back();
      // Its turn stays while it has messages waiting; pump() skips a host that has none.
    }
    auto& queue = hosts[host];
    if (queue.waiting.empty()) turns.push_back(host);
    queue.waiting.push_back(Queued{std::move(job), std::move(endpoint)});
    pump();
  }

  // A message left the queue: delivered, failed or dropped.
  void release(const std::string& host) {
    std::lock_guard lock(countMutex);
    --queuedTotal;
    if (auto it = queuedByHost.find(host); it != queuedByHost.end() && --it->second == 0)
      queuedByHost.erase(it);
  }

  // Starts waiting messages while slots are free, taking the push services in turn and passing
  // over those that hold their whole share.
  void pump() {
    if (pumping) return;
    pumping = true;
    std::size_t passed = 0;
    while (inFlight < options.maxInFlight && passed < turns.size()) {
      std::string host = std::move(turns.front());
      turns.pop_front();
      auto& queue = hosts[host];
      if (queue.waiting.empty()) {
        // Its last waiting message made room for another host's.
        if (queue.inFlight == 0) hosts.erase(host);
        continue;
      }
      if (queue.inFlight >= options.maxInFlightPerHost) {
        turns.push_back(std::move(host));
        ++passed;
        continue;
      }
      passed = 0;
      Queued next = std::move(queue.waiting.front());
      queue.waiting.pop_front();
      ++queue.inFlight;
      ++inFlight;
      if (!queue.waiting.empty()) turns.push_back(host);
      try {
        send(host, std::move(next));
      } catch (const std::exception& e) {
        std::cerr << "push delivery failed: " << e.what() << std::endl;
        done(host);
      }
    }
    pumping = false;
  }

  void done(const std::string& host) {
    --inFlight;
    release(host);
    auto it = hosts.find(host);
    if (--it->second.inFlight == 0 && it->second.waiting.empty()) hosts.erase(it);
    pump();
  }

  void record(std::vector<std::string> DeliveryOutcomes::*list, const std::string& endpoint) {
    std::lock_guard lock(outcomesMutex);
    (outcomes.*list).push_back(endpoint);
  }

  void send(const std::string& hostKey, Queued queued) {
    PushJob& job = queued.job;
    PushEndpoint& endpoint = queued.endpoint;
    auto keys = decodeSubscriptionKeys(job.p256dh, job.auth);
    if (!keys) {
      record(&DeliveryOutcomes::gone, job.endpoint);
      return done(hostKey);
    }
    bhttp::request<bhttp::string_body> request{bhttp::verb::post, endpoint.target, 11};
    const bool defaultPort = endpoint.port == (endpoint.tls ? "443" : "80");
    const std::string host =
        endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    request.set(bhttp::field::host, defaultPort ? host : host + ":" + endpoint.port);
    request.set(bhttp::field::authorization, signer.authorization(endpoint.origin, unixSeconds()));
    request.set("TTL", std::to_string(options.ttl.count()));
    request.set(bhttp::field::content_encoding, "aes128gcm");
    request.set(bhttp::field::content_type, "application/octet-stream");
    request.set(bhttp::field::connection, "close");
    request.body() = encryptPushMessage(job.payload, *keys);
    request.prepare_payload();

    Finish finish = [this, url = job.endpoint, origin = endpoint.origin, hostKey,
                     failing = job.failing](int status) {
      if (status == 404 || status == 410 || status == kRefusedAddress) {
        record(&DeliveryOutcomes::gone, url);
      } else if (status >= 200 && status < 300) {
        if (failing) record(&DeliveryOutcomes::delivered, url);
      } else {
        record(&DeliveryOutcomes::failed, url);
        // The endpoint itself is a capability: only its push service is named.
        std::cerr << "push delivery to " << origin
                  << " failed: " << (status < 0 ? std::string("no answer") : std::to_string(status))
                  << std::endl;
      }
      done(hostKey);
    };
    if (endpoint.tls) {
      std::make_shared<Exchange<beast::ssl_stream<beast::tcp_stream>>>(
          io, std::move(endpoint), options.endpoints, std::move(request), options.timeout, std::move(finish),
          tls)
          ->start();
    } else {
      std::make_shared<Exchange<beast::tcp_stream>>(io, std::move(endpoint), options.endpoints,
                                                    std::move(request), options.timeout, std::move(finish))
          ->start();
    }
  }

  DeliveryOptions options;
  ssl::context tls{ssl::context::tls_client};  // outlives the connections that use it
  asio::io_context io;
  VapidSigner signer;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::unordered_map<std::string, Host> hosts;  // push services with messages waiting or in flight
  std::deque<std::string> turns;                // hosts with messages waiting, each once
  std::size_t inFlight = 0;
  bool pumping = false;
  // Messages waiting and in flight, in all and by host; counted by enqueue.
  std::mutex countMutex;
  std::size_t queuedTotal = 0;
  std::unordered_map<std::string, std::size_t> queuedByHost;
  std::size_t dropped = 0;
  std::mutex outcomesMutex;
  DeliveryOutcomes outcomes;
  std::thread thread;
};

PushDelivery::PushDelivery(const VapidKeys& keys, DeliveryOptions options)
    : impl_(std::make_unique<Impl>(keys, std::move(options))) {}

PushDelivery::~PushDelivery() = default;

bool PushDelivery::enqueue(PushJob job) {
  auto parsed = parsePushEndpoint(job.endpoint);
  if (!parsed.endpoint) {
    // Where an endpoint leads is judged for the address connected; only its form is checked here.
    impl_->record(&DeliveryOutcomes::gone, job.endpoint);
    return false;
  }
  const std::string host = parsed.endpoint->host;
  std::optional<std::string> evict;
  {
    std::lock_guard lock(impl_->countMutex);
    auto& mine = impl_->queuedByHost[host];
    if (impl_->queuedTotal >= impl_->options.maxQueued) {
      auto largest = std::max_element(impl_->queuedByHost.begin(), impl_->queuedByHost.end(),
                                      [](const auto& a, const auto& b) { return a.second < b.second; });
      if (largest->second > mine + 1) {
        --largest->second;
        evict = largest->first;
      } else {
        if (mine == 0) impl_->queuedByHost.erase(host);
        // A push service that stopped answering must not make the service hoard messages.
        if (impl_->dropped++ % 1000 == 0)
          std::cerr << "push queue full: deliveries are being dropped" << std::endl;
        return false;
      }
    } else {
      ++impl_->queuedTotal;
    }
    ++mine;
  }
  asio::post(impl_->io, [impl = impl_.get(), job = std::move(job), endpoint = std::move(*parsed.endpoint),
                         evict = std::move(evict)]() mutable {
    impl->accept(std::move(job), std::move(endpoint), std::move(evict));
  });
  return true;
}

DeliveryOutcomes PushDelivery::takeOutcomes() {
  std::lock_guard lock(impl_->outcomesMutex);
  return std::exchange(impl_->outcomes, {});
}

}  // namespace zelto::push
