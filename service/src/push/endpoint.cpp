/*
 * Decides whether a push endpoint may be used, in two stages that share one classification of IP
 * addresses. The text is first split into host, port, target and origin, with malformed input
 * refused. Then a host that is an address literal or a localhost name is judged as an address;
 * other names pass with https and are not resolved here. The judgement of an address can also be
 * called by itself, for the address a connection really goes to. A result holds either an endpoint
 * or the reason for its refusal.
 */
#include "push/endpoint.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace zelto::push {

namespace {

constexpr std::size_t kMaxLength = 2048;

const char* const kNotAnAddress = "The push endpoint is not a valid address.";
const char* const kNeedsHttps = "The push endpoint must be an https address.";

// Expects a lowered character. A colon is not among them, so a host containing one can only be an
// IPv6 literal.
bool isHostChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Kind { Public, Loopback, Private, LinkLocal, UniqueLocal, Unspecified, Multicast, Reserved };

// Takes the four bytes in network order, the first number of the dotted form first.
Kind classifyV4(const unsigned char* a) {
  if (a[0] == 0) return Kind::Unspecified;  // "this network", 0.0.0.0 among it
  if (a[0] == 127) return Kind::Loopback;
  // The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 match (31 & 0xf0 is
  // 16) and 172.32 does not.
  if (a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168))
    return Kind::Private;
  // Covers 100.64 to 100.127: 127 & 0xc0 is 64, while 128 & 0xc0 is 128.
  if (a[0] == 100 && (a[1] & 0xc0) == 64) return Kind::Private;  // carrier-grade NAT, shared space
  if (a[0] == 169 && a[1] == 254) return Kind::LinkLocal;
  if (a[0] >= 224 && a[0] < 240) return Kind::Multicast;
  if (a[0] >= 240) return Kind::Reserved;  // and the broadcast address
  return Kind::Public;
}

Kind classify(const IpBytes& b) {
  auto zeros = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      if (b[i] != 0) return false;
    return true;
  };
  // IPv4-mapped (::ffff:a.b.c.d) and the well-known NAT64 prefix (64:ff9b::a.b.c.d) carry an IPv4
  // address that decides.
  if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) return classifyV4(&b[12]);
  if (b[0] == 0 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12)) return classifyV4(&b[12]);
  if (zeros(0, 16)) return Kind::Unspecified;
  if (zeros(0, 15) && b[15] == 1) return Kind::Loopback;
  // Must follow the tests for :: and ::1, which also begin with twelve zero bytes and would
  // otherwise be called reserved.
  if (zeros(0, 12)) return Kind::Reserved;  // the old IPv4-compatible form
  if (b[0] == 0xff) return Kind::Multicast;
  // The mask drops the lowest bit, so both fc and fd match.
  if ((b[0] & 0xfe) == 0xfc) return Kind::UniqueLocal;
  // The top two bits of the second byte divide the fe range: fe80 to febf is link-local, fec0 to
  // feff the site-local range below.
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return Kind::LinkLocal;
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return Kind::Private;  // the former site-local range
  return Kind::Public;
}

// The last label decides whether a host is an IPv4 address: a resolver reads "2130706433",
// "127.1" and "0x7f.0.0.1" as addresses, whatever came before them.
bool looksNumeric(std::string_view host) {
  const auto dot = host.rfind('.');
  std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  // Lower-case digits are enough, since the host was lowered when parsed. A bare "0x" counts as
  // numeric too, and inet_aton then decides.
  if (last.starts_with("0x"))
    return last.substr(2).find_first_not_of("0123456789abcdef") == std::string_view::npos;
  return last.find_first_not_of("0123456789") == std::string_view::npos;
}

EndpointCheck refuse(std::string reason) { return EndpointCheck{std::nullopt, std::move(reason)}; }

}  // namespace

IpBytes mappedIpv4(const std::array<unsigned char, 4>& v4) {
  IpBytes out{};
  out[10] = out[11] = 0xff;
  std::memcpy(&out[12], v4.data(), 4);
  return out;
}

// The policy matters for loopback alone, where http is then accepted as well. A public address
// needs TLS, and the remaining kinds are refused with or without it.
std::string addressRefusal(const IpBytes& address, bool tls, const EndpointPolicy& policy) {
  const Kind kind = classify(address);
  if (kind == Kind::Loopback)
    return policy.allowLoopback ? ""
                                : "The push endpoint must not point to this machine (a loopback address).";
  if (kind == Kind::Public) return tls ? "" : kNeedsHttps;
  switch (kind) {
    case Kind::Private:
      return "The push endpoint must not point to a private network address.";
    case Kind::LinkLocal:
      return "The push endpoint must not point to a link-local address.";
    case Kind::UniqueLocal:
      return "The push endpoint must not point to a unique local address.";
    case Kind::Unspecified:
      return "The push endpoint must not be an unspecified address.";
    case Kind::Multicast:
      return "The push endpoint must not be a multicast address.";
    // Only Reserved gets here; a new Kind without its own case would be reported as reserved too.
    default:
      return "The push endpoint must not point to a reserved address.";
  }
}

EndpointCheck parsePushEndpoint(std::string_view url) {
  if (url.size() > kMaxLength) return refuse("The push endpoint is too long.");
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Without control characters and spaces, neither the host nor the target can break a request
    // line. Some parsers read a backslash as a slash and would find a different host.
    if (u <= 0x20 || u >= 0x7f || c == '#' || c == '\\') return refuse(kNotAnAddress);
  }
  PushEndpoint out;
  if (url.starts_with("https://")) {
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    out.tls = false;
    url.remove_prefix(7);
  } else {
    return refuse(kNeedsHttps);
  }

  const auto authorityEnd = url.find_first_of("/?");
  std::string_view authority = url.substr(0, authorityEnd);
  std::string_view rest =
      authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
  if (authority.find('@') != std::string_view::npos) return refuse(kNotAnAddress);

  std::string_view host, port;
  bool ipv6 = false;
  // The brackets set an IPv6 address's colons apart from the one before the port.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return refuse(kNotAnAddress);
    host = authority.substr(1, close - 1);
    ipv6 = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refuse(kNotAnAddress);
      port = after.substr(1);
    }
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return refuse(kNotAnAddress);
  } else {
    // A second colon ends up in `port`, where "80:90" fails the test that the number uses up the
    // whole text.
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  for (char c : host) out.host.push_back(lower(c));
  if (out.host.empty()) return refuse(kNotAnAddress);
  if (ipv6) {
    in6_addr parsed{};
    // The character test above lets through text such as "1:2", which is no address; inet_pton
    // settles it.
    if (inet_pton(AF_INET6, out.host.c_str(), &parsed) != 1) return refuse(kNotAnAddress);
  } else {
    for (char c : out.host)
      if (!isHostChar(c)) return refuse(kNotAnAddress);
  }

  const std::string_view defaultPort = out.tls ? "443" : "80";
  // An address that ends in a bare colon gets the default port as well.
  if (port.empty()) {
    out.port = defaultPort;
  } else {
    unsigned value = 0;
    // from_chars takes neither a sign nor leading spaces and reports overflow. Writing the number
    // back drops leading zeros, so "0443" becomes "443" and compares equal to the default port.
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return refuse(kNotAnAddress);
    out.port = std::to_string(value);
  }

  out.target = rest.empty() ? "/" : rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  out.origin = (out.tls ? "https://" : "http://") + (ipv6 ? "[" + out.host + "]" : out.host) +
               (out.port == defaultPort ? "" : ":" + out.port);
  return EndpointCheck{std::move(out), {}};
}

EndpointCheck checkPushEndpoint(std::string_view url, const EndpointPolicy& policy) {
  auto parsed = parsePushEndpoint(url);
  if (!parsed.endpoint) return parsed;
  // Refers into `parsed`, which must therefore stay unmoved until the checks are done.
  const PushEndpoint& endpoint = *parsed.endpoint;
  std::string refusal;
  if (endpoint.host.find(':') != std::string::npos) {
    in6_addr address{};
    // The result needs no test, because parsePushEndpoint accepted this same text.
    inet_pton(AF_INET6, endpoint.host.c_str(), &address);
    IpBytes bytes;
    std::memcpy(bytes.data(), &address, 16);
    refusal = addressRefusal(bytes, endpoint.tls, policy);
  } else {
    // A trailing dot names the same host.
    std::string_view name = endpoint.host;
    if (name.ends_with('.')) name.remove_suffix(1);
    if (looksNumeric(name)) {
      in_addr address{};
      // Numeric at the end but not an address, such as "1.2.3.4.5".
      if (inet_aton(std::string(name).c_str(), &address) == 0) return refuse(kNotAnAddress);
      std::array<unsigned char, 4> v4;
      std::memcpy(v4.data(), &address, 4);
      refusal = addressRefusal(mappedIpv4(v4), endpoint.tls, policy);
      // Shorthand, octal and hexadecimal forms name the same addresses in ways that filters
      // overlook; no push service uses them.
      char canonical[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &address, canonical, sizeof canonical);
      if (refusal.empty() && std::string_view(canonical) != name)
        refusal = "The push endpoint's address must be written as four decimal numbers.";
    } else if (name == "localhost" || name.ends_with(".localhost")) {
      refusal = addressRefusal(mappedIpv4({127, 0, 0, 1}), endpoint.tls, policy);
    } else if (!endpoint.tls) {
      // A name may resolve anywhere; plain http is for this machine alone.
      refusal = kNeedsHttps;
    }
  }
  if (!refusal.empty()) return refuse(std::move(refusal));
  return parsed;
}

}  // namespace zelto::push
