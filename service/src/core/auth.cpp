/*
 * Issues, checks and ends sign-in sessions. A session row holds the hash of its one current
 * refresh token, while access tokens have rows of their own that point to the session. Signing in
 * creates the session and refreshing finds it again; both then go through `issue`, inside a
 * transaction they opened. Checking a request extracts its token, hashes it and looks for an
 * unexpired row whose session is not revoked.
 */
#include "core/auth.hpp"

#include "core/crypto.hpp"

namespace zelto {

std::optional<std::string> Auth::requestToken(const http::Request& request, TokenFrom from) {
  auto header = request.header("authorization");
  // More than 7 characters means that something follows the scheme and its space. Only these two
  // spellings of the scheme match.
  if (header.size() > 7 && (header.compare(0, 7, "Bearer ") == 0 || header.compare(0, 7, "bearer ") == 0)) {
    auto token = header.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    if (!token.empty()) return token;
  }
  // Reached when the header gave no token, so a header token wins over one in the query.
  if (from == TokenFrom::Header) return std::nullopt;
  if (auto q = request.queryParam("token"); q && !q->empty()) return q;
  return std::nullopt;
}

// The join with `sessions` makes revoking take effect at once, even for access tokens that have
// not expired. The length limit refuses oversized input before it is hashed; tokens issued here
// have 43 characters.
std::optional<Grant> Auth::grantForAccessToken(std::string_view token) {
  if (token.empty() || token.size() > 512) return std::nullopt;
  auto st = db_.query(
      "SELECT s.user_id, s.id FROM access_tokens a JOIN sessions s ON s.id = a.session_id"
      " WHERE a.token_hash = ? AND a.expires_at > ? AND s.revoked_at IS NULL",
      hashToken(token), nowMillis());
  if (!st.step()) return std::nullopt;
  return Grant{st.text(0), st.text(1)};
}

std::optional<std::string> Auth::userForAccessToken(std::string_view token) {
  auto grant = grantForAccessToken(token);
  if (!grant) return std::nullopt;
  return std::move(grant->userId);
}

std::string Auth::requireUser(const http::Request& request, TokenFrom from) {
  return requireGrant(request, from).userId;
}

Grant Auth::requireGrant(const http::Request& request, TokenFrom from) {
  auto token = requestToken(request, from);
  if (!token) http::fail(401, "Not signed in.");
  auto grant = grantForAccessToken(*token);
  if (!grant) http::fail(401, "Your session has expired. Please sign in again.");
  return std::move(*grant);
}

// Replacing `refresh_hash` is what makes the previous refresh token stop working. Access tokens
// issued earlier keep working until they expire. Callers wrap this in a transaction, so that the
// new access token and the new refresh hash are stored together.
TokenPair Auth::issue(const std::string& sessionId) {
  TokenPair pair{randomToken(32), randomToken(32)};
  auto now = nowMillis();
  // The LL factor widens the product: 2592000 seconds are 2592000000 ms, more than a 32-bit int
  // holds.
  db_.run("INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)",
          hashToken(pair.accessToken), sessionId, now + config_.accessTtlSeconds * 1000LL);
  db_.run("UPDATE sessions SET refresh_hash = ?, refresh_expires_at = ?, last_used_at = ? WHERE id = ?",
          hashToken(pair.refreshToken), now + config_.refreshTtlSeconds * 1000LL, now, sessionId);
  // Expired access tokens are of no use to anyone: drop them as we go.
  db_.run("DELETE FROM access_tokens WHERE expires_at <= ?", now);
  return pair;
}

TokenPair Auth::signIn(const std::string& userId) {
  db::Transaction tx(db_);
  auto sessionId = newId();
  // "pending:" plus the id is a placeholder that no token hash, being 64 hex digits, can equal.
  // `issue` replaces it before the commit.
  db_.run(
      "INSERT INTO sessions (id, user_id, refresh_hash, refresh_expires_at, created_at, last_used_at)"
      " VALUES (?, ?, ?, 0, ?, ?)",
      sessionId, userId, "pending:" + sessionId, nowMillis(), nowMillis());
  auto pair = issue(sessionId);
  tx.commit();
  return pair;
}

std::optional<std::pair<std::string, TokenPair>> Auth::refresh(std::string_view refreshToken) {
  if (refreshToken.empty() || refreshToken.size() > 512) return std::nullopt;
  // Finding the session and replacing its refresh hash form one unit; the early return for an
  // unknown token leaves without a commit.
  db::Transaction tx(db_);
  auto st = db_.query(
      "SELECT id, user_id FROM sessions WHERE refresh_hash = ? AND revoked_at IS NULL"
      " AND refresh_expires_at > ?",
      hashToken(refreshToken), nowMillis());
  if (!st.step()) return std::nullopt;
  auto sessionId = st.text(0);
  auto userId = st.text(1);
  auto pair = issue(sessionId);
  tx.commit();
  return std::make_pair(userId, pair);
}

std::vector<std::string> Auth::signOut(std::optional<std::string> refreshToken,
                                       std::optional<std::string> accessToken) {
  auto now = nowMillis();
  std::vector<std::string> ended;
  if (refreshToken && !refreshToken->empty()) {
    auto ids = db_.texts(
        "UPDATE sessions SET revoked_at = ? WHERE refresh_hash = ? AND revoked_at IS NULL"
        " RETURNING id",
        now, hashToken(*refreshToken));
    ended.insert(ended.end(), ids.begin(), ids.end());
  }
  // If both tokens belong to one session, the first update has already revoked it and this one
  // matches nothing, so its id is answered once. Expiry is not checked: an expired access token
  // still ends its session while its row exists.
  if (accessToken && !accessToken->empty()) {
    auto ids = db_.texts(
        "UPDATE sessions SET revoked_at = ? WHERE revoked_at IS NULL AND id ="
        " (SELECT session_id FROM access_tokens WHERE token_hash = ?) RETURNING id",
        now, hashToken(*accessToken));
    ended.insert(ended.end(), ids.begin(), ids.end());
  }
  return ended;
}

}  // namespace zelto
