// Push endpoints: the address a browser's push service gave a subscription. Only https is
// accepted, except plain http to this machine's loopback address (local test endpoints).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto::push {

struct PushEndpoint {
  bool tls = true;
  std::string host;    // lower case; an IPv6 address without its brackets
  std::string port;    // "443" or "80" when the address names none
  std::string target;  // path and query, starting with "/"
  std::string origin;  // scheme://host[:port], the audience of the VAPID token
};

std::optional<PushEndpoint> parsePushEndpoint(std::string_view url);

}  // namespace zelto::push
