// Routes: method + path pattern → handler. Patterns are literal segments and `{name}` segments,
// e.g. "/api/v1/organizations/{orgId}/channels/{channelId}". A `{name}` matches exactly one
// non-empty segment; its value is percent-decoded into Request::params. A trailing "/*" matches
// the rest of the path (Request::params["*"]).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/request.hpp"

namespace zelto::http {

struct WsUpgrade;  // http/wsUpgrade.hpp (Beast): the socket and the upgrade request

using Handler = std::function<void(Request&, Response&)>;
// Takes over the connection of a WebSocket upgrade request. The handler owns the stream from then on.
using WsHandler = std::function<void(std::unique_ptr<WsUpgrade>)>;

// The largest request body a route accepts unless it says otherwise.
inline constexpr std::size_t kDefaultBodyLimit = 1024 * 1024;

class Router {
 public:
  // `bodyLimit` above the default is for upload routes; the server reads a body that large only
  // for a signed-in caller of such a route.
  void add(std::string method, std::string pattern, Handler handler,
           std::size_t bodyLimit = kDefaultBodyLimit);
  void get(std::string pattern, Handler h) { add("GET", std::move(pattern), std::move(h)); }
  void post(std::string pattern, Handler h, std::size_t bodyLimit = kDefaultBodyLimit) {
    add("POST", std::move(pattern), std::move(h), bodyLimit);
  }
  void put(std::string pattern, Handler h) { add("PUT", std::move(pattern), std::move(h)); }
  void patch(std::string pattern, Handler h) { add("PATCH", std::move(pattern), std::move(h)); }
  void del(std::string pattern, Handler h) { add("DELETE", std::move(pattern), std::move(h)); }

  // A WebSocket endpoint: GET with "Upgrade: websocket" on a matching path.
  void addWebSocket(std::string pattern, WsHandler handler);

  // Answers requests that match no route (e.g. the static interface files). Without one: 404.
  void setFallback(Handler handler) { fallback_ = std::move(handler); }

  // Runs the matching handler; HttpError and JSON errors become `{detail}` answers, anything
  // else a 500. A path that exists with another method answers 405.
  void dispatch(Request& request, Response& response) const;
  // The body limit of the route a request (line and headers) would reach; the default when none.
  std::size_t bodyLimit(const Request& request) const;

  // The WebSocket handler for this request's path, with Request::params filled; null when none.
  const WsHandler* matchWebSocket(Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    bool wildcard = false;
    Handler handler;
    WsHandler wsHandler;
    std::size_t bodyLimit = kDefaultBodyLimit;
  };
  struct Lookup {
    const Route* route = nullptr;
    bool otherMethod = false;  // the path exists with another method
  };
  Lookup find(const std::string& method, const std::vector<std::string>& path) const;
  static bool matches(const Route& route, const std::vector<std::string>& path);
  static bool match(const Route& route, const std::vector<std::string>& path, Request& request);
  static Route compile(std::string method, const std::string& pattern);

  std::vector<Route> routes_;
  std::vector<Route> wsRoutes_;
  Handler fallback_;
};

std::vector<std::string> splitPath(std::string_view path);

}  // namespace zelto::http
