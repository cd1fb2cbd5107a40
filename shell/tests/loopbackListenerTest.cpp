/*
 * Tests sign-in over a local HTTP listener at three depths: the decision taken on one request's
 * bytes, the parsers for request heads and query parameters, and a running listener over real
 * sockets. The redirect to /callback is answered with a page, and a later request to /cb hands the
 * address over in a Full-Url header, which ends the listening. The socket tests build a
 * LoopbackListener whose callback stores its result in an Outcome, send requests through
 * roundTrip, and wait on that Outcome before they read the address.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "sign-in/loopbackListener.h"

namespace {

using Kind = zelto::ListenerDecision::Kind;
// The rows below spell this port out in their Host headers and addresses, so a change here has to
// be made in those literals too.
constexpr std::uint16_t kPort = 41234;
constexpr char kState[] = "s1";
// Matched as one piece, so these rows also pin the announced body length and the order of the two
// headers. Rows that expect just "400 Bad Request" leave the rest of the answer open.
constexpr char kNotThisSignIn[] = "400 Bad Request\r\nContent-Length: 107\r\nContent-Type: text/html";

// `extra` has to consist of whole header lines, each ending in CRLF, because the blank line that
// closes the head is appended directly after it.
std::string get(const std::string& target, const std::string& host, const std::string& extra = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: text/html\r\n" + extra + "\r\n";
}

TEST(LoopbackListener, AcceptsExactlyTheRedirectAndItsHandOver) {
  const std::string here = "127.0.0.1:41234";
  const std::string redirect = "http://127.0.0.1:41234/callback?code=c0de&state=s1";
  const struct {
    const char* name;
    std::string bytes;
    Kind kind;
    std::string text;  // Deliver: the address; Answer: a part of the response
  } cases[] = {
      {"the browser's redirect", get("/callback?code=c0de&state=s1", here), Kind::Answer,
       "fetch('http://127.0.0.1:41234/cb', { headers: { 'Full-Url': window.location.href } })"},
      {"the redirect by the name localhost", get("/callback?code=c&state=s1", "localhost:41234"),
       Kind::Answer, "fetch('http://localhost:41234/cb'"},
      {"the state form-encoded, after another", get("/callback?state=s%31&state=x&code=c", here),
       Kind::Answer, "Please return to the app."},
      {"the page's hand-over", get("/cb", here, "Full-Url: " + redirect + "\r\n"), Kind::Deliver, redirect},
      {"the hand-over with a fragment, header in lower case",
       get("/cb", here, "full-url: http://localhost:41234/callback?state=s1#code=c\r\n"), Kind::Deliver,
       "http://localhost:41234/callback?state=s1#code=c"},
      // A page that found the port cannot end the sign-in or put its words on the app's screen.
      {"a forged error redirect", get("/callback?error=access_denied&error_description=Evil&state=x", here),
       Kind::Answer, kNotThisSignIn},
      {"a redirect without a state", get("/callback?error=access_denied&code=c", here), Kind::Answer,
       kNotThisSignIn},
      {"a redirect with the state only in its fragment", get("/callback?code=c#state=s1", here), Kind::Answer,
       kNotThisSignIn},
      {"a state that only starts alike", get("/callback?code=c&state=s12", here), Kind::Answer,
       kNotThisSignIn},
      {"a forged error hand-over",
       get("/cb", here, "Full-Url: http://127.0.0.1:41234/callback?error=access_denied&state=forged\r\n"),
       Kind::Answer, kNotThisSignIn},
      {"a hand-over without a state",
       get("/cb", here, "Full-Url: http://127.0.0.1:41234/callback?error=x#state=s1\r\n"), Kind::Answer,
       kNotThisSignIn},
      {"a hand-over without its header gets the page again", get("/cb", here), Kind::Answer,
       "Please return to the app."},
      {"a hand-over naming another address",
       get("/cb", here, "Full-Url: http://evil.example/callback?code=x&state=s1\r\n"), Kind::Answer,
       "400 Bad Request"},
      {"a hand-over naming another port",
       get("/cb", here, "Full-Url: http://127.0.0.1:1/callback?code=x&state=s1\r\n"), Kind::Answer,
       "400 Bad Request"},
      {"a hand-over naming a longer path", get("/cb", here, "Full-Url: http://127.0.0.1:41234/callbackx\r\n"),
       Kind::Answer, "400 Bad Request"},
      {"another path", get("/favicon.ico", here), Kind::Answer, "404 Not Found"},
      {"another method", "POST /callback HTTP/1.1\r\nHost: " + here + "\r\nContent-Length: 0\r\n\r\n",
       Kind::Answer, "405 Method Not Allowed"},
      {"another host name (DNS rebinding)", get("/callback?code=c&state=s1", "evil.example:41234"),
       Kind::Answer, "400 Bad Request"},
      {"no host", "GET /callback HTTP/1.1\r\n\r\n", Kind::Answer, "400 Bad Request"},
      {"the stop signal", std::string("\x01\x03\x03\x07", 4), Kind::Stop, ""},
      {"/exit", get("/exit", here), Kind::Stop, ""},
      {"not HTTP", "hello\r\n\r\n", Kind::Close, ""},
      {"unfinished head", "GET /callback HTTP/1.1\r\nHost: " + here + "\r\n", Kind::Close, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string logged;
    const auto decision =
        zelto::decideRequest(c.bytes, kPort, kState, [&](const std::string& line) { logged += line; });
    EXPECT_EQ(decision.kind, c.kind);
    if (c.kind == Kind::Deliver) {
      EXPECT_EQ(decision.text, c.text);
    } else if (c.kind == Kind::Answer) {
      // Stop and Close rows reach neither comparison, so their `text` is not looked at.
      EXPECT_NE(decision.text.find(c.text), std::string::npos) << decision.text;
    }
    // For the row whose name contains "without its header", find() gives a position, the right
    // side is false and something must have been logged. For the other rows it gives npos and the
    // log must stay empty. The check hangs on the row's name, so renaming that row breaks it.
    EXPECT_EQ(logged.empty(), std::string(c.name).find("without its header") == std::string::npos);
  }
}

TEST(LoopbackListener, ReadsQueryParametersAsThePageDoes) {
  // An escaped %2B is a plus while a bare + is a space, so x%2By+z reads as "x+y z". Of two
  // parameters with the same name the first one wins.
  EXPECT_EQ(zelto::queryParameter("http://h/callback?a=1&state=x%2By+z&state=2", "state"), "x+y z");
  // Names are decoded before they are compared: %61 is "a", so st%61te is "state".
  EXPECT_EQ(zelto::queryParameter("/callback?st%61te=v", "state"), "v");
  // A name without "=" is present with an empty value, unlike the last two cases, which expect no
  // value at all.
  EXPECT_EQ(zelto::queryParameter("/callback?state", "state"), "");
  // Escapes that are not two hex digits stay as written, both %zz and the cut-off %4.
  EXPECT_EQ(zelto::queryParameter("/callback?state=%zz%4", "state"), "%zz%4");
  EXPECT_FALSE(zelto::queryParameter("/callback#state=s", "state"));
  EXPECT_FALSE(zelto::queryParameter("/callback?states=s", "state"));
}

TEST(LoopbackListener, ParsesRequestHeadsWithAtMost32Headers) {
  std::string head = "GET /callback HTTP/1.1\r\n";
  for (int i = 0; i < 32; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_TRUE(zelto::parseHttpRequest(head + "\r\n"));
  // X-0 to X-31 fill the limit, so X-32 is the 33rd header and fails the whole parse instead of
  // being dropped.
  EXPECT_FALSE(zelto::parseHttpRequest(head + "X-32: v\r\n\r\n"));
  // Covers three rules at once: path() ends before the query, header names match in any case, and
  // blanks around a value are trimmed while the one inside "x y" stays.
  const auto request = zelto::parseHttpRequest("GET /a?b=c HTTP/1.1\r\nFULL-URL:  x y \r\n\r\n");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->path(), "/a");
  EXPECT_EQ(request->header("Full-Url"), "x y");
  // Two spaces in a row leave the target empty, which is refused.
  EXPECT_FALSE(zelto::parseHttpRequest("GET  HTTP/1.1\r\n\r\n"));
  EXPECT_FALSE(zelto::parseHttpRequest("GET /a HTTP/2\r\n\r\n"));
}

// The real listener over real sockets.
struct Outcome {
  std::mutex mutex;
  std::condition_variable changed;
  // Kept apart from `url` because a sign-in can end without an address: after stop() the result is
  // in, yet `url` is empty.
  bool done = false;
  std::optional<std::string> url;

  // Both fields change under the mutex, so a waiter that sees `done` also sees the address that
  // belongs to it.
  void set(std::optional<std::string> u) {
    std::lock_guard lock(mutex);
    done = true;
    url = std::move(u);
    changed.notify_all();
  }
  // Returns true at once if set() ran before the call, and false after 30 seconds without a
  // result. The tests read `url` without the lock, so they do it only after this has returned
  // true.
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
  }
};

// Returns a connected descriptor that the caller has to close, or -1 when the connection fails,
// with the socket already closed.
int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` and answers everything the listener writes back before it closes.
std::string roundTrip(std::uint16_t port, const std::string& request) {
  const int fd = connectTo(port);
  // Differs from the empty string, which means that the connection was taken and then closed
  // without a byte. The tests rely on telling the two apart.
  if (fd < 0) return "refused";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // recv gives 0 once the listener closes its side and a negative value on an error; both end the
  // loop. A listener that kept the connection open would hold the test here.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    answer.append(buffer, static_cast<size_t>(got));
  ::close(fd);
  return answer;
}

TEST(LoopbackListener, DeliversOneAddressAndClosesOnASystemChosenPort) {
  // Declared before the listener and therefore destroyed after it, since the callback keeps a
  // reference to it.
  Outcome outcome;
  zelto::LoopbackListener listener(
      {}, "s", [&](auto url) { outcome.set(std::move(url)); }, {}, std::chrono::minutes(1));
  // The empty port list above leaves the choice to the system, so the number is known only from
  // port().
  const auto port = listener.port();
  ASSERT_GT(port, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  // A browser's spare connection that never sends anything does not hold the redirect up.
  const int idle = connectTo(port);

  const std::string page = roundTrip(port, get("/callback?code=c&state=s", host));
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
  EXPECT_NE(page.find("http://127.0.0.1:" + std::to_string(port) + "/cb"), std::string::npos);
  // A forged redirect is refused and the sign-in goes on.
  const std::string forged = "http://" + host + "/callback?error=access_denied&state=f";
  EXPECT_TRUE(roundTrip(port, get("/cb", host, "Full-Url: " + forged + "\r\n")).starts_with("HTTP/1.1 400"));
  const std::string url = "http://" + host + "/callback?code=c&state=s";
  EXPECT_EQ(roundTrip(port, get("/cb", host, "Full-Url: " + url + "\r\n")), "");  // closed without an answer
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.url, url);
  // Comes right after the wait, so the listening socket has to be closed by the time the callback
  // reports the address.
  EXPECT_EQ(roundTrip(port, get("/callback", host)), "refused");  // nothing listens any more
  ::close(idle);
}

TEST(LoopbackListener, StopsWithoutAnAddressOnAFixedPort) {
  Outcome probe;
  std::uint16_t free;
  {
    // Serves only to find a free port number. The inner block destroys this listener before the
    // next one is built, so that the next one can bind the same port.
    zelto::LoopbackListener any(
        {}, "s", [&](auto url) { probe.set(std::move(url)); }, {}, std::chrono::minutes(1));
    free = any.port();
  }
  Outcome outcome;
  zelto::LoopbackListener listener(
      {free}, "s", [&](auto url) { outcome.set(std::move(url)); }, {}, std::chrono::minutes(1));
  EXPECT_EQ(listener.port(), free);
  listener.stop();
  ASSERT_TRUE(outcome.wait());
  // Stopping still calls the callback, with nullopt; without that call the wait above would run
  // into its timeout.
  EXPECT_FALSE(outcome.url);
  EXPECT_EQ(roundTrip(free, get("/callback", "127.0.0.1:" + std::to_string(free))), "refused");
}

}  // namespace
