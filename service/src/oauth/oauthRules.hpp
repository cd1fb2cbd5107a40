// Pure rules of the OAuth 2.0 server for native apps: PKCE (S256) and loopback redirect URIs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto::oauth {

// A PKCE code verifier: 43..128 characters of [A-Z a-z 0-9 - . _ ~].
bool isValidVerifier(std::string_view verifier);
// base64url(SHA-256(verifier)) without padding equals the challenge (compared in constant time).
bool verifierMatchesChallenge(std::string_view verifier, std::string_view challenge);
std::string s256Challenge(std::string_view verifier);

struct Uri {
  std::string scheme;  // lower-cased
  std::string host;    // lower-cased, IPv6 without brackets
  std::optional<int> port;
  std::string pathAndQuery;  // from the first "/" on, fragment excluded; "/" when empty
};
std::optional<Uri> parseUri(std::string_view uri);

// An http:// URI on the loopback interface (127.0.0.1, ::1 or localhost), without a fragment
// or credentials: the only redirect a public native client may register.
bool isLoopbackRedirect(std::string_view uri);
// A requested redirect matches a registered one when both are loopback and equal except for
// the port, which the app picks at run time.
bool redirectMatches(std::string_view registered, std::string_view requested);

// Text made safe for HTML element content and attribute values.
std::string htmlEscape(std::string_view text);
// A JavaScript string literal of `text` for a page's inline script: quoted and escaped for the
// script, with "<", ">" and "&" written as escapes so that nothing in it can end the script
// element or read as markup.
std::string scriptString(std::string_view text);

}  // namespace zelto::oauth
