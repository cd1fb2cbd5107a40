// Sessions and bearer tokens. Tokens are opaque random values; only their hashes are stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "db/database.hpp"
#include "http/request.hpp"

namespace zelto {

struct TokenPair {
  std::string accessToken;
  std::string refreshToken;
};

class Auth {
 public:
  Auth(db::Database& db, const Config& config) : db_(db), config_(config) {}

  // The user of a valid, unexpired access token.
  std::optional<std::string> userForAccessToken(std::string_view token);
  // The bearer token of a request: the Authorization header, else the `token` query parameter
  // (WebSocket handshakes and download links cannot send headers).
  static std::optional<std::string> requestToken(const http::Request& request);
  // The signed-in user of a request, or a 401.
  std::string requireUser(const http::Request& request);

  // Starts a new session for the user.
  TokenPair signIn(const std::string& userId);
  // Exchanges a refresh token for a new pair (the old refresh token stops working). Answers the
  // user id too; nullopt when the token is unknown, revoked or expired.
  std::optional<std::pair<std::string, TokenPair>> refresh(std::string_view refreshToken);
  // Ends the session of a refresh token and/or an access token (whichever is known).
  void signOut(std::optional<std::string> refreshToken, std::optional<std::string> accessToken);

 private:
  TokenPair issue(const std::string& sessionId);
  db::Database& db_;
  const Config& config_;
};

}  // namespace zelto
