// Sign-in by one-time code, token refresh (body or cookie), sign-out, and the dev mailbox.
#include <iostream>

#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"

namespace zelto::api {

namespace {

// Issues and checks one-time email codes and turns a correct one into a token pair. A send route
// stores only a hash of the code; the matching verify route checks it, finds or creates the user
// and signs them in. The refresh token goes out both in the JSON and as a cookie, and refresh and
// logout accept it from either place, the body first. Code state lives in otp_codes, while the
// mailbox is filled and served only in dev mode.
constexpr int kCodeLifetimeMs = 5 * 60 * 1000;
constexpr int kMaxAttempts = 5;
constexpr int kSendWindowMs = 15 * 60 * 1000;
constexpr int kMaxSendsPerWindow = 5;
constexpr const char* kCookie = "zelto_refresh";

// Hashing address and purpose along with the code ties it to both: a login code doesn't pass as a
// registration code. The newlines keep the three parts apart.
std::string codeHash(const std::string& email, const std::string& purpose, const std::string& code) {
  return hashToken(email + "\n" + purpose + "\n" + code);
}

// Same-site pages get a Lax cookie; a permitted page of another origin (the desktop app) can only
// send it back when it is SameSite=None, which browsers accept only with Secure.
std::string cookieAttributes(const Request& req) {
  // A request without an Origin header counts as same-site. Otherwise Origin, which carries a
  // scheme, must equal the Host value behind http or https; the literal Origin "null" matches
  // neither and gets SameSite=None.
  auto origin = req.header("origin");
  auto host = req.header("host");
  bool crossSite = !origin.empty() && origin != "http://" + host && origin != "https://" + host;
  return std::string("; Path=/api/v1/auth; HttpOnly") +
         (crossSite ? "; SameSite=None; Secure" : "; SameSite=Lax");
}

void setSessionCookie(const Request& req, Response& res, const std::string& token, int maxAge) {
  res.addHeader("Set-Cookie", std::string(kCookie) + "=" + token + cookieAttributes(req) +
                                  "; Max-Age=" + std::to_string(maxAge));
}

// Browsers replace a cookie only when name and path agree, so clearing goes through the same
// attributes as setting. Max-Age=0 then drops it at once.
void clearSessionCookie(const Request& req, Response& res) {
  res.addHeader("Set-Cookie", std::string(kCookie) + "=" + cookieAttributes(req) + "; Max-Age=0");
}

std::string readEmail(const json& body) {
  auto raw = optString(body, "email", 254);
  if (!raw || raw->empty()) fail(422, "Enter your email address.");
  // Normalising comes before the check and before any use, so that storing, counting and looking
  // up codes all see one spelling of an address.
  auto email = rules::normalizeEmail(*raw);
  if (!rules::isPlausibleEmail(email)) fail(422, "Enter a valid email address.");
  return email;
}

void sendCode(App& app, const std::string& email, const std::string& purpose) {
  // One reading of the clock serves the window, the expiry and the creation time, so they can't
  // disagree.
  auto now = nowMillis();
  // The count covers both purposes: three registration codes and two login codes within 15 minutes
  // use up the allowance of five, and a sixth request gets 429.
  auto recent = app.db.integer("SELECT count(*) FROM otp_codes WHERE email = ? AND created_at > ?", email,
                               now - kSendWindowMs);
  if (recent >= kMaxSendsPerWindow)
    fail(429, "Too many codes requested. Please wait a few minutes and try again.");
  auto code = randomDigits(6);
  // Retiring the old code and storing the new one belong together; otherwise a failed insert would
  // leave the user without a valid code.
  db::Transaction tx(app.db);
  // Only the newest code of an address and purpose is valid.
  app.db.run("UPDATE otp_codes SET used = 1 WHERE email = ? AND purpose = ? AND used = 0", email, purpose);
  app.db.run(
      "INSERT INTO otp_codes (email, purpose, code_hash, expires_at, created_at) VALUES (?, ?, ?, ?, ?)",
      email, purpose, codeHash(email, purpose, code), now + kCodeLifetimeMs, now);
  // One day is far longer than the 15-minute window, so this clean-up never removes rows that the
  // send limit still counts.
  app.db.run("DELETE FROM otp_codes WHERE created_at < ?", now - 24LL * 3600 * 1000);
  tx.commit();
  if (app.config.dev) {
    app.mailbox.push_back({email, code, purpose, isoFromMillis(now)});
    // Keeps the newest 1,000 entries and drops the oldest.
    if (app.mailbox.size() > 1000) app.mailbox.pop_front();
    std::cout << "dev mailbox: " << purpose << " code " << code << " for " << email << std::endl;
  }
  // Without --dev there is no mail transport: the code is never shown anywhere.
}

// Checks the code; answers normally only when it matches (and uses it up).
void checkCode(App& app, const std::string& email, const std::string& purpose, const std::string& otp) {
  // The id settles ties between codes created in the same millisecond.
  auto st = app.db.query(
      "SELECT id, code_hash, expires_at, attempts FROM otp_codes"
      " WHERE email = ? AND purpose = ? AND used = 0 ORDER BY created_at DESC, id DESC LIMIT 1",
      email, purpose);
  if (!st.step()) fail(400, "This code is not valid. Request a new one.");
  auto id = st.integer(0);
  auto hash = st.text(1);
  auto expires = st.integer(2);
  auto attempts = st.integer(3);
  // A code is already expired at the exact millisecond of its expiry time.
  if (expires <= nowMillis()) fail(400, "This code has expired. Request a new one.");
  if (attempts >= kMaxAttempts) fail(429, "Too many wrong codes. Request a new one.");
  if (!constantTimeEquals(hash, codeHash(email, purpose, otp))) {
    // Both right-hand sides read the old attempts value. With 4 stored, the fifth wrong try writes
    // 5 and sets used, so the code can't be found again; the message below uses the same sum.
    app.db.run("UPDATE otp_codes SET attempts = attempts + 1, used = (attempts + 1 >= ?) WHERE id = ?",
               kMaxAttempts, id);
    fail(400, attempts + 1 >= kMaxAttempts ? "Too many wrong codes. Request a new one."
                                           : "That code is not correct. Check your email and try again.");
  }
  // Marking it used makes the code good for one sign-in.
  app.db.run("UPDATE otp_codes SET used = 1 WHERE id = ?", id);
}

std::optional<std::string> userIdByEmail(App& app, const std::string& email) {
  return app.db.text("SELECT id FROM users WHERE email = ?", email);
}

void answerTokens(App& app, const Request& req, Response& res, const std::string& userId,
                  const TokenPair& pair) {
  // A user without any workspace membership is reported as still needing onboarding.
  bool onboarding = !app.db.exists("SELECT 1 FROM org_members WHERE user_id = ?", userId);
  res.json(json{{"access_token", pair.accessToken},
                {"refresh_token", pair.refreshToken},
                {"token_type", "bearer"},
                {"expires_in", app.config.accessTtlSeconds},
                {"requires_onboarding", onboarding}});
  setSessionCookie(req, res, pair.refreshToken, app.config.refreshTtlSeconds);
  // The answer holds tokens, so no cache may keep it.
  res.addHeader("Cache-Control", "no-store");
}

}  // namespace

std::string createUser(App& app, const std::string& email, std::optional<std::string> fullName) {
  auto id = newId();
  app.db.run("INSERT INTO users (id, email, full_name, created_at) VALUES (?, ?, ?, ?)", id, email, fullName,
             nowIso());
  return id;
}

void registerAuthRoutes(App& app) {
  auto& r = app.router;

  r.post("/api/v1/auth/otp/send-register", [&app](Request& req, Response& res) {
    auto email = readEmail(req.jsonObject());
    sendCode(app, email, "register");
    res.json(json{{"email", email}, {"detail", "We sent a code to your email."}});
  });

  r.post("/api/v1/auth/otp/send-login", [&app](Request& req, Response& res) {
    auto email = readEmail(req.jsonObject());
    // Login codes need an existing account. The register route doesn't ask, and verifying there
    // signs an existing user in.
    if (!userIdByEmail(app, email)) fail(404, "No account uses this email. Create an account first.");
    sendCode(app, email, "login");
    res.json(json{{"email", email}, {"detail", "We sent a code to your email."}});
  });

  // Builds one handler per purpose. The purpose is captured by value because the handler outlives
  // this call.
  auto verify = [&app](const std::string& purpose) {
    return [&app, purpose](Request& req, Response& res) {
      auto body = req.jsonObject();
      auto email = readEmail(body);
      auto otp = optString(body, "otp", 32, true);
      if (!otp || otp->empty()) fail(422, "Enter the code from your email.");
      // The attempt counter must persist even when the code is wrong: no transaction around it.
      checkCode(app, email, purpose, *otp);
      // Covers creating the user and signing in, so a failed sign-in leaves no new account behind.
      // The code has been used up by then, whatever happens here.
      db::Transaction tx(app.db);
      auto userId = userIdByEmail(app, email);
      if (!userId) {
        if (purpose != "register") fail(404, "No account uses this email. Create an account first.");
        userId = createUser(app, email, std::nullopt);
      }
      auto pair = app.auth.signIn(*userId);
      tx.commit();
      answerTokens(app, req, res, *userId, pair);
    };
  };
  r.post("/api/v1/auth/otp/verify-register", verify("register"));
  r.post("/api/v1/auth/otp/verify-login", verify("login"));

  r.post("/api/v1/auth/refresh", [&app](Request& req, Response& res) {
    auto body = req.json();
    std::optional<std::string> token;
    // A body that isn't an object is no error here: clients relying on the cookie needn't send a
    // token in JSON.
    if (body.is_object()) token = optString(body, "refresh_token", 512);
    if (!token || token->empty()) token = req.cookie(kCookie);
    if (!token || token->empty()) fail(401, "Not signed in.");
    auto result = app.auth.refresh(*token);
    if (!result) {
      // The error is written directly so that the same response can also carry the cleared cookie.
      res.error(401, "Your session has expired. Please sign in again.");
      clearSessionCookie(req, res);
      return;
    }
    answerTokens(app, req, res, result->first, result->second);
  });

  r.post("/api/v1/auth/logout", [&app](Request& req, Response& res) {
    auto body = req.json();
    std::optional<std::string> refresh;
    if (body.is_object()) refresh = optString(body, "refresh_token", 512);
    if (!refresh || refresh->empty()) refresh = req.cookie(kCookie);
    // Each session that signOut reports as ended is announced, so that subscribers can act on it.
    // A request without any token still gets the normal answer.
    for (auto& session : app.auth.signOut(refresh, Auth::requestToken(req)))
      app.revocations.publish({Revocation::Kind::Session, std::move(session), {}, {}});
    res.json(json{{"detail", "Signed out."}});
    clearSessionCookie(req, res);
  });

  for (const char* path : {"/api/v1/auth/google", "/api/v1/auth/github"}) {
    std::string name = std::string(path).find("google") != std::string::npos ? "Google" : "GitHub";
    // The name is copied into the handler, since the loop variable is gone when a request arrives.
    r.post(path, [name](Request&, Response& res) {
      res.error(400, name + " sign-in is not configured on this service. Sign in with your email instead.");
    });
  }
  for (const char* path : {"/api/v1/auth/login", "/api/v1/auth/register"}) {
    r.post(path, [](Request&, Response& res) {
      res.error(400, "Password sign-in is not available. Sign in with a one-time code sent to your email.");
    });
  }

  // Decided once at registration: outside dev mode the route doesn't exist at all.
  if (app.config.dev) {
    r.get("/api/v1/dev/mailbox", [&app](Request& req, Response& res) {
      auto email = rules::normalizeEmail(req.queryParam("email").value_or(""));
      if (email.empty()) fail(422, "Name an address with ?email=.");
      json out = json::array();
      // Walks backwards so that the newest code comes first.
      for (auto it = app.mailbox.rbegin(); it != app.mailbox.rend(); ++it)
        if (it->email == email)
          out.push_back(json{
              {"email", it->email}, {"otp", it->otp}, {"purpose", it->purpose}, {"sent_at", it->sentAt}});
      res.json(out);
    });
  }
}

}  // namespace zelto::api
