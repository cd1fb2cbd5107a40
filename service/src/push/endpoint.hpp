// Push endpoints: the address a browser's push service gave a subscription. The service posts to
// whatever address its users hand it, so only https to a public address is accepted: never this
// machine, a private network, or an address written in a form meant to slip past that check.
// Tests and local development may allow this machine's loopback address (http or https).
#pragma once

#include <array>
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

struct EndpointPolicy {
  bool allowLoopback = false;  // --push-allow-loopback
};

// An endpoint, or why it was refused (a sentence for the person subscribing).
struct EndpointCheck {
  std::optional<PushEndpoint> endpoint;
  std::string refusal;
};

// The form alone: https or http, a host name or address literal, a port, no credentials.
EndpointCheck parsePushEndpoint(std::string_view url);
// The form and what its text names: at subscription, before any name is resolved.
EndpointCheck checkPushEndpoint(std::string_view url, const EndpointPolicy& policy);

// An IP address as 16 bytes; IPv4 as its IPv4-mapped IPv6 form (::ffff:a.b.c.d).
using IpBytes = std::array<unsigned char, 16>;
IpBytes mappedIpv4(const std::array<unsigned char, 4>& v4);

// Why a push service may not be reached at `address` (empty when it may). Checked again for the
// address actually connected, since a name may resolve anywhere. Plain http goes to loopback only.
std::string addressRefusal(const IpBytes& address, bool tls, const EndpointPolicy& policy);

}  // namespace zelto::push
