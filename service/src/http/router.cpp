/*
 * Picks the handler for a request by comparing path segments with the registered patterns.
 * Patterns are compiled into segment lists once, at registration; a request's path is split the
 * same way and the best-scoring route is chosen before its parameters are decoded. dispatch() then
 * runs the handler and turns exceptions derived from std::exception into error answers. WebSocket
 * routes live in a list of their own and go by registration order instead of score.
 */
#include "http/router.hpp"

#include <iostream>
#include <nlohmann/json.hpp>

namespace zelto::http {

// Slashes at either end or in a row yield no empty segments: "/a//b/" gives "a" and "b". Nothing
// is decoded here, so an escaped slash ("%2F") stays inside its segment.
std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    auto next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    out.emplace_back(path.substr(i, next - i));
    i = next;
  }
  return out;
}

Router::Route Router::compile(std::string method, const std::string& pattern) {
  Route route;
  route.method = std::move(method);
  route.segments = splitPath(pattern);
  if (!route.segments.empty() && route.segments.back() == "*") {
    route.wildcard = true;
    route.segments.pop_back();
  }
  return route;
}

void Router::add(std::string method, std::string pattern, Handler handler, std::size_t bodyLimit) {
  auto route = compile(std::move(method), pattern);
  route.handler = std::move(handler);
  route.bodyLimit = bodyLimit;
  routes_.push_back(std::move(route));
}

void Router::addWebSocket(std::string pattern, WsHandler handler) {
  auto route = compile("GET", pattern);
  route.wsHandler = std::move(handler);
  wsRoutes_.push_back(std::move(route));
}

// The test without side effects that find() runs over the routes; match() repeats the same shape
// rules while collecting values, so the two must be changed together.
bool Router::matches(const Route& route, const std::vector<std::string>& path) {
  if (route.wildcard ? path.size() < route.segments.size() : path.size() != route.segments.size())
    return false;
  for (std::size_t i = 0; i < route.segments.size(); ++i) {
    const auto& seg = route.segments[i];
    // The size check makes "{}" a literal, since it has no name to store a value under.
    if (!(seg.size() > 2 && seg.front() == '{' && seg.back() == '}') && seg != path[i]) return false;
  }
  return true;
}

bool Router::match(const Route& route, const std::vector<std::string>& path, Request& request) {
  if (route.wildcard ? path.size() < route.segments.size() : path.size() != route.segments.size())
    return false;
  // Collected aside and moved into the request at the end, so a failed match leaves its params
  // untouched.
  std::map<std::string, std::string> params;
  for (std::size_t i = 0; i < route.segments.size(); ++i) {
    const auto& seg = route.segments[i];
    if (seg.size() > 2 && seg.front() == '{' && seg.back() == '}') {
      auto value = percentDecode(path[i], false);
      if (value.empty()) return false;
      params[seg.substr(1, seg.size() - 2)] = std::move(value);
    } else if (seg != path[i]) {
      return false;
    }
  }
  // The rest is joined as received, still percent-encoded, and is empty when the path ends where
  // the wildcard begins.
  if (route.wildcard) {
    std::string rest;
    for (std::size_t i = route.segments.size(); i < path.size(); ++i) {
      if (!rest.empty()) rest += '/';
      rest += path[i];
    }
    params["*"] = rest;
  }
  request.params = std::move(params);
  return true;
}

Router::Lookup Router::find(const std::string& method, const std::vector<std::string>& path) const {
  Lookup out;
  // Among matching routes the most specific wins: more literal segments, then no wildcard.
  auto literals = [](const Route& r) {
    int n = 0;
    for (const auto& seg : r.segments)
      if (!(seg.size() > 2 && seg.front() == '{' && seg.back() == '}')) ++n;
    return n * 2 + (r.wildcard ? 0 : 1);
  };
  int best = -1;
  for (const auto& route : routes_) {
    if (!matches(route, path)) continue;
    // A HEAD request may use a GET route. `otherMethod` can be set even when a route is found, so
    // callers look at the route first.
    if (route.method != method && !(method == "HEAD" && route.method == "GET")) {
      out.otherMethod = true;
      continue;
    }
    // The strict comparison lets the route registered first win a tie.
    if (int score = literals(route); score > best) {
      best = score;
      out.route = &route;
    }
  }
  return out;
}

// Uses the same find() as dispatch(), so the limit belongs to the route whose handler would run.
std::size_t Router::bodyLimit(const Request& request) const {
  auto found = find(request.method, splitPath(request.path));
  return found.route ? found.route->bodyLimit : kDefaultBodyLimit;
}

void Router::dispatch(Request& request, Response& response) const {
  auto path = splitPath(request.path);
  auto [found, otherMethod] = find(request.method, path);
  // Fills the params; the result can be ignored, as find() has checked the shape and a non-empty
  // segment never decodes to nothing.
  if (found) match(*found, path, request);
  try {
    if (found) {
      found->handler(request, response);
    } else if (otherMethod) {
      response.error(405, "This method is not allowed here.");
    } else if (fallback_) {
      fallback_(request, response);
    } else {
      response.error(404, "Not found.");
    }
  } catch (const HttpError& e) {
    // Starts afresh so that headers, a file or a body the handler had already set do not leak into
    // the error answer. The specific catches must stay ahead of std::exception, their common base.
    response = Response{};
    response.error(e.status(), e.what());
  } catch (const nlohmann::json::exception& e) {
    // Reading a field of the wrong type is a client mistake.
    response = Response{};
    response.error(422, "A field of the request has the wrong type.");
  } catch (const std::exception& e) {
    std::cerr << "error: " << request.method << ' ' << request.path << ": " << e.what() << std::endl;
    response = Response{};
    response.error(500, "Something went wrong on the service.");
  }
}

// Stops at the first route that fits, so a more specific pattern has to be registered before a
// broader one. The pointer refers into the route list, and adding another WebSocket route may
// invalidate it.
const WsHandler* Router::matchWebSocket(Request& request) const {
  auto path = splitPath(request.path);
  for (const auto& route : wsRoutes_)
    if (match(route, path, request)) return &route.wsHandler;
  return nullptr;
}

}  // namespace zelto::http
