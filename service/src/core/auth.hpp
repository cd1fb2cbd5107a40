// Sessions and bearer tokens. Tokens are opaque random values; only their hashes are stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "db/database.hpp"
#include "http/request.hpp"

namespace zelto {

struct TokenPair {
  std::string accessToken;
  std::string refreshToken;
};

// Who an access token speaks for: the user and the session it belongs to (signing out ends it).
struct Grant {
  std::string userId;
  std::string sessionId;
};

// Where a request may carry its access token. Only WebSocket handshakes and download links,
// which cannot send headers, may put it into the address.
enum class TokenFrom { Header, HeaderOrQuery };

class Auth {
 public:
  Auth(db::Database& db, const Config& config) : db_(db), config_(config) {}

  // The grant of a valid, unexpired access token of a live session.
  std::optional<Grant> grantForAccessToken(std::string_view token);
  std::optional<std::string> userForAccessToken(std::string_view token);
  // The bearer token of a request: the Authorization header (and with HeaderOrQuery, else the
  // `token` query parameter).
  static std::optional<std::string> requestToken(const http::Request& request,
                                                 TokenFrom from = TokenFrom::Header);
  // The signed-in user of a request, or a 401.
  std::string requireUser(const http::Request& request, TokenFrom from = TokenFrom::Header);
  // The same with the session the request speaks for.
  Grant requireGrant(const http::Request& request, TokenFrom from = TokenFrom::Header);

  // Starts a new session for the user.
  TokenPair signIn(const std::string& userId);
  // Exchanges a refresh token for a new pair (the old refresh token stops working). Answers the
  // user id too; nullopt when the token is unknown, revoked or expired.
  std::optional<std::pair<std::string, TokenPair>> refresh(std::string_view refreshToken);
  // Ends the session of a refresh token and/or an access token (whichever is known); answers the
  // ids of the sessions it ended.
  std::vector<std::string> signOut(std::optional<std::string> refreshToken,
                                   std::optional<std::string> accessToken);

 private:
  TokenPair issue(const std::string& sessionId);
  db::Database& db_;
  const Config& config_;
};

}  // namespace zelto
