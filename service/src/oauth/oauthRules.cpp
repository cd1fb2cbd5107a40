/*
 * Checks the PKCE proof and the redirect address of a sign-in and escapes text for the pages shown
 * along the way. The functions share no state and report bad input through their return value, as
 * false or an empty optional. Both redirect checks rest on parseUri, which lower-cases scheme and
 * host and fills in a missing path, so later comparisons are plain string equality.
 */
#include "oauth/oauthRules.hpp"

#include <nlohmann/json.hpp>

#include <sodium.h>

#include <cctype>
#include <charconv>

#include "core/crypto.hpp"

namespace zelto::oauth {

bool isValidVerifier(std::string_view v) {
  if (v.size() < 43 || v.size() > 128) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which a plain char
  // may hold for bytes above 127.
  for (unsigned char c : v) {
    if (!(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) return false;
  }
  return true;
}

std::string s256Challenge(std::string_view verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  return base64UrlEncode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool verifierMatchesChallenge(std::string_view verifier, std::string_view challenge) {
  // The form check runs first, so a malformed verifier is refused before anything is hashed.
  return isValidVerifier(verifier) && constantTimeEquals(s256Challenge(verifier), challenge);
}

std::optional<Uri> parseUri(std::string_view s) {
  Uri u;
  const auto colon = s.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (char c : s.substr(0, colon))
    u.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::string_view rest = s.substr(colon + 3);
  // A fragment refuses the whole URI; it is not cut off.
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  const auto pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  u.pathAndQuery = pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart));
  if (u.pathAndQuery.front() == '?') u.pathAndQuery = std::string("/") + u.pathAndQuery;
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view portText;
  // An IPv6 literal has colons of its own, so the port is looked for only after the closing
  // bracket: "[::1]:8080" gives host "::1" and port 8080.
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(authority.substr(1, close - 1));
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      portText = after.substr(1);
    }
  } else {
    const auto c = authority.find(':');
    u.host = std::string(authority.substr(0, c));
    if (c != std::string_view::npos) portText = authority.substr(c + 1);
  }
  for (auto& ch : u.host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (u.host.empty()) return std::nullopt;
  // An empty port, as in "localhost:", counts as none given.
  if (!portText.empty()) {
    int port = 0;
    auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first non-digit, so the end pointer must be checked too, or "80a"
    // would pass as 80.
    if (ec != std::errc{} || p != portText.data() + portText.size() || port < 1 || port > 65535)
      return std::nullopt;
    u.port = port;
  }
  return u;
}

bool isLoopbackRedirect(std::string_view uri) {
  const auto u = parseUri(uri);
  return u && u->scheme == "http" && (u->host == "127.0.0.1" || u->host == "::1" || u->host == "localhost");
}

bool redirectMatches(std::string_view registered, std::string_view requested) {
  if (!isLoopbackRedirect(registered) || !isLoopbackRedirect(requested)) return false;
  const auto a = parseUri(registered), b = parseUri(requested);
  return a->host == b->host && a->pathAndQuery == b->pathAndQuery;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input keeps the "&" of an inserted entity from being escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Invalid UTF-8 is replaced, where the JSON library would otherwise throw.
std::string scriptString(std::string_view text) {
  // JSON is a subset of JavaScript's literals; ASCII-only output escapes U+2028 and U+2029 too.
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace zelto::oauth
