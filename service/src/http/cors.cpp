/*
 * Decides whether a browser origin may call the service and writes the matching CORS headers.
 * applyCors asks originAllowed once, then either builds the full preflight answer or adds headers
 * to the response it was given. It returns true when the request was a preflight, which it has
 * then answered, and false for other requests.
 */
#include "http/cors.hpp"

#include <algorithm>

namespace zelto::http {

namespace {
bool isLoopbackHttp(const std::string& origin) {
  for (const char* prefix : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    std::string p(prefix);
    if (origin.compare(0, p.size(), p) != 0) continue;
    auto rest = origin.substr(p.size());
    if (rest.empty()) return true;
    if (rest[0] != ':' || rest.size() == 1) return false;
    return std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}
}  // namespace

bool originAllowed(const std::string& origin, const std::vector<std::string>& configured, bool dev) {
  if (origin.empty() || origin == "null") return false;
  if (std::find(configured.begin(), configured.end(), origin) != configured.end()) return true;
  // The prefix is 8 characters long, so the search starts at the host and refuses a path, query or
  // fragment.
  if (origin.rfind("zelto://", 0) == 0 && origin.find_first_of("/?#", 8) == std::string::npos) return true;
  return dev && isLoopbackHttp(origin);
}

bool applyCors(const Request& request, Response& response, const std::vector<std::string>& configured,
               bool dev) {
  auto origin = request.header("origin");
  bool preflight = request.method == "OPTIONS" && !request.header("access-control-request-method").empty();
  bool allowed = originAllowed(origin, configured, dev);
  if (preflight) {
    // A preflight gets a fresh response, so anything set on it earlier is discarded.
    response = Response{};
    if (!allowed) {
      response.error(403, "This origin may not call the service.");
      return true;
    }
    response.noContent();
    response.addHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    auto asked = request.header("access-control-request-headers");
    response.addHeader("Access-Control-Allow-Headers",
                       asked.empty() ? "authorization, content-type, accept" : asked);
    response.addHeader("Access-Control-Max-Age", "600");
  }
  if (allowed) {
    // The exact origin is echoed because browsers refuse the "*" wildcard on requests with
    // credentials.
    response.addHeader("Access-Control-Allow-Origin", origin);
    response.addHeader("Access-Control-Allow-Credentials", "true");
  }
  // Added for a disallowed origin on ordinary requests too, so caches keep answers for different
  // origins apart.
  if (!origin.empty()) response.addHeader("Vary", "Origin");
  return preflight;
}

}  // namespace zelto::http
