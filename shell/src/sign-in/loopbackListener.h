// The one-shot HTTP listener on 127.0.0.1 that receives the browser's redirect at the end of the
// desktop sign-in. The browser first loads "/callback?code=…&state=…" and gets a small page; that
// page hands its complete address (fragment included) back with a fetch of "/cb" carrying the
// header "Full-Url", and the listener delivers that address and closes. Only a redirect carrying the
// `state` of the sign-in that started the listener is accepted: nothing else reaches the app.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zelto {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;

  std::string_view path() const;
  // Header names compare without regard to case, as HTTP says.
  std::optional<std::string_view> header(std::string_view name) const;
};

// A complete HTTP/1.x request head with at most 32 headers; nullopt when it does not parse.
std::optional<HttpRequest> parseHttpRequest(std::string_view bytes);

// The first value of the query parameter `name` in `url` (before any fragment), decoded as a form
// value ("+" is a space, "%XX" a byte); nullopt when the query has none.
std::optional<std::string> queryParameter(std::string_view url, std::string_view name);

// The page answered to the browser's redirect. It fetches "/cb" on the host name the browser used.
std::string callbackPage(bool viaLocalhost, std::uint16_t port);

// What the listener does with the bytes of one connection.
struct ListenerDecision {
  enum class Kind { Stop, Deliver, Answer, Close } kind = Kind::Close;
  std::string text;  // Deliver: the redirect address; Answer: the whole HTTP response
};
// `state` is the sign-in's own: a redirect carrying another one (or none) is refused.
ListenerDecision decideRequest(std::string_view bytes, std::uint16_t port, std::string_view state,
                               const std::function<void(const std::string&)>& log);

class LoopbackListener {
 public:
  // Called once on the accept thread as it ends: with the delivered address, or nullopt when it was
  // stopped.
  using Done = std::function<void(std::optional<std::string> url)>;
  using Log = std::function<void(const std::string&)>;

  // Binds 127.0.0.1 on the first of `ports` that is free, or on a port the system picks when none
  // are given, and starts accepting. Only a redirect carrying `state` is delivered. Throws
  // std::system_error when no port can be bound.
  LoopbackListener(const std::vector<std::uint16_t>& ports, std::string state, Done done, Log log,
                   std::chrono::milliseconds lifetime);
  ~LoopbackListener();  // stops and waits for the accept thread

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  void stop();

 private:
  void run(std::chrono::steady_clock::time_point deadline);

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::string state_;
  Done done_;
  Log log_;
  std::thread thread_;
};

}  // namespace zelto
