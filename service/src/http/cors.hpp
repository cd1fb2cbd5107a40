#pragma once
#include <string>
#include <vector>
#include "http/request.hpp"
namespace zelto::http {
// Whether a browser page of `origin` may call the service with credentials: the configured
// origins, the desktop app's own scheme ("zelto://…"), and in dev mode any loopback http origin.
bool originAllowed(const std::string& origin, const std::vector<std::string>& configured, bool dev);
// Adds the CORS grant to an answer (nothing for a request without an allowed Origin). Answers true
// when the request was a preflight and `response` is complete.
bool applyCors(const Request& request, Response& response, const std::vector<std::string>& configured,
               bool dev);
}  // namespace zelto::http
