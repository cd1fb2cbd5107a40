#include "push/endpoint.hpp"

#include <charconv>

namespace zelto::push {

namespace {

constexpr std::size_t kMaxLength = 2048;

bool isHostChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<PushEndpoint> parsePushEndpoint(std::string_view url) {
  if (url.size() > kMaxLength) return std::nullopt;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == '#' || c == '\\') return std::nullopt;
  }
  PushEndpoint out;
  if (url.starts_with("https://")) {
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    out.tls = false;
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }

  const auto authorityEnd = url.find_first_of("/?");
  std::string_view authority = url.substr(0, authorityEnd);
  std::string_view rest =
      authorityEnd == std::string_view::npos ? std::string_view() : url.substr(authorityEnd);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host, port;
  bool ipv6 = false;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    ipv6 = true;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
      return std::nullopt;
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  for (char c : host) out.host.push_back(lower(c));
  if (out.host.empty()) return std::nullopt;
  if (!ipv6) {
    for (char c : out.host)
      if (!isHostChar(c)) return std::nullopt;
  }

  const std::string_view defaultPort = out.tls ? "443" : "80";
  if (port.empty()) {
    out.port = defaultPort;
  } else {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return std::nullopt;
    out.port = std::to_string(value);
  }

  // Plain http would hand the message's metadata to anyone on the way; only this machine is exempt.
  if (!out.tls && out.host != "127.0.0.1" && out.host != "localhost" && out.host != "::1")
    return std::nullopt;

  out.target = rest.empty() ? "/" : rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  out.origin = (out.tls ? "https://" : "http://") + (ipv6 ? "[" + out.host + "]" : out.host) +
               (out.port == defaultPort ? "" : ":" + out.port);
  return out;
}

}  // namespace zelto::push
