#include "sign-in/loopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <list>
#include <system_error>

#include "platform/system.h"

namespace zelto {

namespace {

// At this size run() takes a connection's bytes as complete, finished or not; a head that is still
// open then fails to parse and is closed.
constexpr std::size_t kMaxRequestBytes = 4048;
constexpr std::size_t kMaxHeaders = 32;
// When one more arrives, run() drops the oldest, so idle sockets make way for newer ones.
constexpr std::size_t kMaxConnections = 16;
// A connection that has not sent its request by then is dropped (browsers open spare sockets).
constexpr auto kConnectionTimeout = std::chrono::seconds(10);
// Four raw bytes that end the listener without any HTTP. Both run() and decideRequest look for
// them at the start of a connection's bytes.
constexpr unsigned char kStopSignal[] = {1, 3, 3, 7};

constexpr std::string_view kCallbackPath = "/callback";
constexpr std::string_view kHandOverPath = "/cb";

// The casts matter: std::tolower is undefined for a negative char, and header bytes above 127 can
// be one.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string status(int code, std::string_view reason) {
  return "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A redirect that is not the sign-in's. Browsers show an error answer without a body as a failed
// connection, so it says what happened.
std::string notThisSignIn() {
  const std::string body =
      "<html><body>This address is not the sign-in the app is waiting for. Please return to the "
      "app.</body></html>";
  return "HTTP/1.1 400 Bad Request\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
         "close\r\n\r\n" +
         body;
}

// The redirect this listener exists for: its own callback address, on either loopback name.
bool isOwnCallback(std::string_view url, std::uint16_t port) {
  for (std::string_view host : {"127.0.0.1", "localhost"}) {
    const std::string prefix =
        "http://" + std::string(host) + ":" + std::to_string(port) + std::string(kCallbackPath);
    if (url.starts_with(prefix)) {
      const auto rest = url.substr(prefix.size());
      if (rest.empty() || rest.front() == '?' || rest.front() == '#') return true;
    }
  }
  return false;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A form-encoded query component, decoded as the page's URLSearchParams decodes it.
std::string formDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // Both digits must exist and be hex, otherwise the "%" is kept as it stands: "%41" gives
      // "A", "%4" stays "%4".
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The redirect carries the sign-in's own state. Compared in full whatever the first difference, so
// the time taken tells nothing about the expected value.
bool carriesState(std::string_view url, std::string_view state) {
  const auto found = queryParameter(url, "state");
  // An empty expected state matches nothing, not even "state=". Equal lengths also keep the loop's
  // index inside both strings.
  if (state.empty() || !found || found->size() != state.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < state.size(); ++i)
    difference |= static_cast<unsigned char>((*found)[i] ^ state[i]);
  return difference == 0;
}

// Setting -1 makes a second call harmless, where closing the old number again could hit a
// descriptor opened since. run() also reads -1 as "this connection is done".
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The sockets do not block, so a full send buffer shows as EAGAIN and is waited out for up to two
// seconds at a time. On a time-out or another error the rest is dropped silently; the accept
// thread serves nobody else meanwhile.
void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const auto sent = sys::sendWithoutSignal(fd, data.data(), data.size());
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

std::string_view HttpRequest::path() const {
  const std::string_view t(target);
  return t.substr(0, t.find_first_of("?#"));
}

// The first of several equal headers wins. The view points into this request, so it must not
// outlive it.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<HttpRequest> parseHttpRequest(std::string_view bytes) {
  const auto headEnd = bytes.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return std::nullopt;
  // Keeps the line break of the last header and drops the blank line, so every line in `head` ends
  // in "\r\n" and the searches below always find one. Bytes after the head are ignored.
  std::string_view head = bytes.substr(0, headEnd + 2);

  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  head.remove_prefix(lineEnd + 2);
  const auto firstSpace = requestLine.find(' ');
  const auto lastSpace = requestLine.rfind(' ');
  // Fewer than two spaces cannot separate method, target and version. With more than two, as in
  // "GET /a b HTTP/1.1", the extra one lands in the target and is refused below.
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return std::nullopt;
  HttpRequest request;
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
  const auto version = requestLine.substr(lastSpace + 1);
  if (request.method.empty() || !request.target.starts_with('/') ||
      request.target.find(' ') != std::string::npos || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return std::nullopt;
  }

  while (!head.empty()) {
    const auto end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || request.headers.size() == kMaxHeaders)
      return std::nullopt;
    const auto name = line.substr(0, colon);
    // Refuses "Host : x" as well as a continuation line that starts with a blank and holds a
    // colon.
    if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    request.headers.emplace_back(std::string(name), std::string(trim(line.substr(colon + 1))));
  }
  return request;
}

std::optional<std::string> queryParameter(std::string_view url, std::string_view name) {
  // The fragment goes first, so a "?" or "&" inside it is never read as part of the query.
  url = url.substr(0, url.find('#'));
  const auto question = url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The last pair needs its own case: npos + 1 wraps to 0, which would yield the same query
    // again and loop forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto equals = pair.find('=');
    if (formDecoded(pair.substr(0, equals)) != name) continue;
    // A name without "=" counts as present with an empty value. For "?a=1&state=x%2By" the state
    // is "x+y".
    return equals == std::string_view::npos ? std::string() : formDecoded(pair.substr(equals + 1));
  }
  return std::nullopt;
}

std::string callbackPage(bool viaLocalhost, std::uint16_t port) {
  // Keeps to the host name the page was loaded from, so the fetch stays within one origin. Across
  // origins the custom header would make the browser send an OPTIONS request first, which
  // decideRequest answers with 405.
  const std::string handOver =
      "http://" + std::string(viaLocalhost ? "localhost" : "127.0.0.1") + ":" + std::to_string(port) + "/cb";
  const std::string script =
      "<script>fetch('" + handOver +
      "', { headers: { 'Full-Url': window.location.href } }).catch(() => {});</script>";
  const std::string body = "<html><head>" + script + "</head><body>Please return to the app.</body></html>";
  // The address holds the authorization code: the page must not be kept by any cache.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: "
         "close\r\n\r\n" +
         body;
}

// Pure decision over one connection's bytes: the order of the checks sets which answer wins. The
// Host check comes before "/exit" and the paths, and "/exit" comes before the method check, so it
// works with any method.
ListenerDecision decideRequest(std::string_view bytes, std::uint16_t port, std::string_view state,
                               const std::function<void(const std::string&)>& log) {
  using Kind = ListenerDecision::Kind;
  if (bytes.size() >= 4 &&
      std::equal(std::begin(kStopSignal), std::end(kStopSignal), bytes.begin(),
                 [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
    return {Kind::Stop, {}};
  }
  const auto request = parseHttpRequest(bytes);
  if (!request) return {Kind::Close, {}};

  // Only the browser on this machine, addressing this port by a loopback name: a page of another
  // site reaching the port through a rebound DNS name is refused.
  const std::string portText = ":" + std::to_string(port);
  const auto host = request->header("Host");
  if (!host || (*host != "127.0.0.1" + portText && *host != "localhost" + portText)) {
    return {Kind::Answer, status(400, "Bad Request")};
  }
  if (request->path() == "/exit") return {Kind::Stop, {}};
  if (request->method != "GET") return {Kind::Answer, status(405, "Method Not Allowed")};

  // A redirect without the sign-in's state was not made for it, whatever it says (an error text
  // included): any page on this machine can find the port and send the browser here.
  if (request->path() == kHandOverPath) {
    if (const auto url = request->header("Full-Url")) {
      if (!isOwnCallback(*url, port)) return {Kind::Answer, status(400, "Bad Request")};
      if (!carriesState(*url, state)) return {Kind::Answer, notThisSignIn()};
      return {Kind::Deliver, std::string(*url)};
    }
    // No address came, so nothing is delivered: the page below is sent again and the listener
    // keeps waiting.
    if (log) log("the sign-in page's hand-over arrived without its Full-Url header");
  } else if (request->path() != kCallbackPath) {
    return {Kind::Answer, status(404, "Not Found")};
  } else if (!carriesState(request->target, state)) {
    return {Kind::Answer, notThisSignIn()};
  }
  return {Kind::Answer, callbackPage(host->starts_with("localhost"), port)};
}

LoopbackListener::LoopbackListener(const std::vector<std::uint16_t>& ports, std::string state, Done done,
                                   Log log, std::chrono::milliseconds lifetime)
    : state_(std::move(state)), done_(std::move(done)), log_(std::move(log)) {
  std::vector<std::uint16_t> candidates = ports.empty() ? std::vector<std::uint16_t>{0} : ports;
  int lastError = 0;
  for (const auto candidate : candidates) {
    const int fd = sys::openSocket(AF_INET, SOCK_STREAM);
    // Ends the search at once, since a failure to make a socket has nothing to do with the port
    // being tried.
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(candidate);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
      // Candidate 0 lets the system choose, so the real port has to be read back from the socket.
      socklen_t length = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      listenFd_ = fd;
      port_ = ntohs(address.sin_port);
      break;
    }
    // Saved before close, which may change errno.
    lastError = errno;
    ::close(fd);
  }
  if (listenFd_ < 0)
    throw std::system_error(lastError, std::generic_category(), "could not listen on 127.0.0.1");
  if (!sys::openPipe(wakeFds_)) {
    const int error = errno;
    // Closed by hand: a constructor that throws does not run the destructor.
    closeFd(listenFd_);
    throw std::system_error(error, std::generic_category(), "pipe");
  }
  // Started last, because run() uses the descriptors, the port and the callbacks from its first
  // moment.
  thread_ = std::thread(&LoopbackListener::run, this, std::chrono::steady_clock::now() + lifetime);
}

// The pipe is closed after the join, as the thread polls its read end until it finishes. The
// listening socket is closed by run() itself.
LoopbackListener::~LoopbackListener() {
  stop();
  if (thread_.joinable()) thread_.join();
  closeFd(wakeFds_[0]);
  closeFd(wakeFds_[1]);
}

// The byte is never read, so the pipe stays readable: a stop() that comes before the thread's
// first poll still counts, and so do repeated ones.
void LoopbackListener::stop() {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(wakeFds_[1], &byte, 1);
}

void LoopbackListener::run(std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd;
    std::string bytes;
    Clock::time_point expires;
  };
  std::list<Connection> connections;
  std::optional<std::string> delivered;

  for (bool listening = true; listening;) {
    const auto now = Clock::now();
    if (now >= deadline) break;
    auto wake = deadline;
    for (const auto& c : connections) wake = std::min(wake, c.expires);
    // Slots 0 and 1 are the listener and the wake pipe; slot i belongs to connection i - 2. The
    // list must keep its order and length until the loop below has walked it.
    std::vector<pollfd> fds{{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});
    // The cast rounds down, so 0.4 ms left would give 0 and make the loop spin; adding 1 sleeps
    // past the moment instead. The cap of 60 seconds below keeps the value within an int, and the
    // next round works out the rest.
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(waitMs, 60'000))) < 0 &&
        errno != EINTR) {
      break;
    }
    if (fds[1].revents) break;  // stop()

    // Requests first: a connection that was already accepted is answered before new ones.
    auto it = connections.begin();
    for (std::size_t i = 2; i < fds.size(); ++i, ++it) {
      Connection& c = *it;
      bool complete = false;
      if (fds[i].revents) {
        char buffer[kMaxRequestBytes];
        // The room left is at least one byte, because a full connection was decided in an earlier
        // round. A length of 0 would make recv return 0, which reads as a closed connection.
        const auto got = ::recv(c.fd, buffer, kMaxRequestBytes - c.bytes.size(), 0);
        if (got > 0) c.bytes.append(buffer, static_cast<std::size_t>(got));
        // An end of stream or an error also completes the request. What was gathered by then has
        // no blank line, so decideRequest answers Close.
        complete = got <= 0 || c.bytes.size() >= kMaxRequestBytes ||
                   c.bytes.find("\r\n\r\n") != std::string::npos ||
                   (c.bytes.size() >= 4 &&
                    c.bytes.compare(0, 4, reinterpret_cast<const char*>(kStopSignal), 4) == 0);
      }
      if (!complete) continue;
      const auto decision = decideRequest(c.bytes, port_, state_, log_);
      switch (decision.kind) {
        case ListenerDecision::Kind::Stop:
          listening = false;
          break;
        case ListenerDecision::Kind::Deliver:
          delivered = decision.text;
          listening = false;
          break;
        case ListenerDecision::Kind::Answer:
          sendAll(c.fd, decision.text);
          break;
        case ListenerDecision::Kind::Close:
          break;
      }
      closeFd(c.fd);
      if (!listening) break;
    }
    // Removes finished and expired connections only now, after the slots above were used. The
    // clock is read again because sending an answer can take seconds.
    std::erase_if(connections, [now = Clock::now()](Connection& c) {
      if (c.fd >= 0 && c.expires > now) return false;
      closeFd(c.fd);
      return true;
    });
    if (!listening) break;

    // Takes one connection a round; others still waiting make the next poll return at once. The
    // new one is first polled in that round.
    if (fds[0].revents & POLLIN) {
      const int fd = sys::acceptConnection(listenFd_);
      if (fd >= 0) {
        if (connections.size() == kMaxConnections) {
          closeFd(connections.front().fd);
          connections.pop_front();
        }
        connections.push_back({fd, {}, Clock::now() + kConnectionTimeout});
      }
    }
  }

  for (auto& c : connections) closeFd(c.fd);
  closeFd(listenFd_);
  if (done_) done_(std::move(delivered));
}

}  // namespace zelto
