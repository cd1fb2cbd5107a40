/*
 * Runs the authorization-code flow for desktop apps: an app registers, the browser opens
 * /authorize, the user signs in and allows, and the app trades the resulting code for tokens. Each
 * sign-in or consent page has a form record tying its token to the request and the browser
 * session, and a decision must match that record before a code is issued. Clients and browser
 * sessions live in the database; forms and codes stay in memory and are lost on restart. Both URL
 * prefixes use one server object and therefore share this state.
 */
#include "oauth/module.hpp"

#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <unordered_map>

#include "api/common.hpp"
#include "core/crypto.hpp"
#include "oauth/authorizePage.hpp"
#include "oauth/oauthRules.hpp"

namespace zelto::oauth {

namespace {

using api::json;
using http::Request;
using http::Response;
using Clock = std::chrono::steady_clock;

// Codes and forms are timed by the steady clock, so changing the system time neither lengthens nor
// shortens their lives. A code issued at second 0 is refused from second 60 on.
constexpr auto kCodeLifetime = std::chrono::seconds(60);
// The LL matters: 30 * 24 * 3600 * 1000 is 2,592,000,000, more than a 32-bit int holds. This span
// is added to wall-clock milliseconds because the expiry is stored and must keep its meaning after
// a restart.
constexpr std::int64_t kBrowserSessionMs = 30LL * 24 * 3600 * 1000;
constexpr const char* kSessionCookie = "zelto_oauth_session";
// The form token of a page shown lives this long, and at most this many are kept: in all, and
// for one browser (its sign-in session) or, before it signs in, for one address. A page opened
// again and again, or by someone else, then only ever expires that browser's or address's oldest.
constexpr auto kFormLifetime = std::chrono::minutes(30);
constexpr std::size_t kMaxForms = 10000;
// With 20 live pages, opening the 21st drops the owner's first, whose buttons then lead to the
// "page expired" answer.
constexpr std::size_t kMaxFormsPerOwner = 20;

// redirect_uris and grant_types hold JSON arrays as text. expires_at is in milliseconds, as it is
// compared with nowMillis().
const char* const kOAuthV1 = R"SQL(
CREATE TABLE oauth_clients (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  redirect_uris TEXT NOT NULL,
  grant_types TEXT NOT NULL,
  scope TEXT,
  created_at TEXT NOT NULL
);
-- Browsers signed in on the authorization page (the token only as its hash).
CREATE TABLE oauth_browser_sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
)SQL";

// Failures of the token and registration endpoints, in the OAuth error form.
struct OAuthError {
  int status;
  std::string error;
  std::string description;
};

// detail repeats the description under the key that the sign-in page's script reads from failed
// calls.
void answerError(Response& res, const OAuthError& e) {
  res.json(json{{"error", e.error}, {"error_description", e.description}, {"detail", e.description}},
           e.status);
  res.addHeader("Cache-Control", "no-store");
}

struct Client {
  std::string id;
  std::string name;
  std::vector<std::string> redirectUris;
};

// An authorization page as it was shown: its form token (kept as a hash) belongs to the request
// the page carries and to the browser session it was shown to. Cookies are shared by every port
// of a host, so a token planted from another local page must be worth nothing on its own.
struct AuthorizeForm {
  // The posted client, redirect and challenge must equal these three, so a token shown for one
  // request cannot approve a different one.
  std::string clientId;
  std::string redirectUri;
  std::string challenge;
  std::string browserSession;  // hash of the browser's sign-in cookie; empty when it had none
  // Filled in by issueForm, as is sequence; whatever the caller puts there is overwritten.
  Clock::time_point expires;
  std::string owner;           // the browser session, or the address of a browser without one
  std::uint64_t sequence = 0;  // issue order
};

// What the token endpoint compares a code with, and the user it then signs in. The code itself is
// not a field: its hash is the key in codes_.
struct IssuedCode {
  std::string clientId;
  std::string redirectUri;
  std::string userId;
  std::string challenge;
  Clock::time_point expires;
};

// Values are percent-encoded but names are appended as they are, so names must need no encoding.
// With code=abc and state=x, /cb becomes /cb?code=abc&state=x, and /cb?a=1 becomes
// /cb?a=1&code=abc&state=x.
std::string withQuery(const std::string& uri,
                      const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out = uri;
  char sep = uri.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [k, v] : params) {
    out += sep + k + "=" + http::percentEncode(v);
    sep = '&';
  }
  return out;
}

// Keeps a reference to the App, which must outlive it; the route handlers share ownership of the
// object.
class OAuthServer {
 public:
  explicit OAuthServer(App& app) : app_(app) {}

  // All checks come before the single INSERT, so a refused registration stores nothing.
  void registerClient(Request& req, Response& res) {
    json body;
    try {
      body = json::parse(req.body);
    } catch (const json::exception&) {
      return answerError(res, {400, "invalid_client_metadata", "The body must be a JSON object."});
    }
    // Valid JSON such as [] or 5 gets past the parser, and value() below throws on anything but an
    // object.
    if (!body.is_object())
      return answerError(res, {400, "invalid_client_metadata", "The body must be a JSON object."});
    // A missing redirect_uris becomes null here and fails the array test, so it is answered like
    // an empty list.
    const auto& uris = body.value("redirect_uris", json());
    if (!uris.is_array() || uris.empty() || uris.size() > 10) {
      return answerError(res, {400, "invalid_redirect_uri", "Register one to ten loopback redirect URIs."});
    }
    for (const auto& u : uris) {
      // The string test has to come first, since get<std::string>() throws on other types. One bad
      // URI refuses the whole registration.
      if (!u.is_string() || u.get<std::string>().size() > 2000 || !isLoopbackRedirect(u.get<std::string>())) {
        return answerError(res, {400, "invalid_redirect_uri",
                                 "Redirect URIs must be http:// addresses on the loopback interface."});
      }
    }
    std::string name = "Desktop app";
    // A missing or null name keeps the default, while an empty one is refused.
    if (auto n = body.find("client_name"); n != body.end() && !n->is_null()) {
      if (!n->is_string() || n->get<std::string>().empty() || n->get<std::string>().size() > 200) {
        return answerError(
            res, {400, "invalid_client_metadata", "client_name must be text of at most 200 bytes."});
      }
      name = n->get<std::string>();
    }
    json grants = json::array({"authorization_code", "refresh_token"});
    if (auto g = body.find("grant_types"); g != body.end() && !g->is_null()) {
      if (!g->is_array())
        return answerError(res, {400, "invalid_client_metadata", "grant_types must be a list."});
      for (const auto& x : *g) {
        // An item that is not a string differs from both names, so it is refused here without a
        // type check of its own.
        if (x != "authorization_code" && x != "refresh_token") {
          return answerError(res, {400, "invalid_client_metadata",
                                   "Only authorization_code and refresh_token are supported."});
        }
      }
      grants = *g;
    }
    if (auto m = body.find("token_endpoint_auth_method"); m != body.end() && *m != "none") {
      return answerError(res,
                         {400, "invalid_client_metadata", "Only public clients (\"none\") can register."});
    }
    std::optional<std::string> scope;
    if (auto s = body.find("scope"); s != body.end() && s->is_string())
      scope = s->get<std::string>().substr(0, 500);

    const std::string id = newId();
    app_.db.run(
        "INSERT INTO oauth_clients (id, name, redirect_uris, grant_types, scope, created_at) VALUES (?, ?, "
        "?, ?, ?, ?)",
        id, name, uris.dump(), grants.dump(), scope, nowIso());
    json out{{"client_id", id},
             {"client_name", name},
             {"redirect_uris", uris},
             {"grant_types", grants},
             {"response_types", json::array({"code"})},
             {"token_endpoint_auth_method", "none"},
             {"client_id_issued_at", nowMillis() / 1000}};
    if (scope) out["scope"] = *scope;
    res.json(out, 201);
  }

  // Tests the shape alone: 36 characters, dashes at 8, 13, 18 and 23, hex digits of either case
  // elsewhere, giving groups of 8-4-4-4-12. The cast is needed because isxdigit is undefined for
  // negative values and char may be signed.
  static bool looksLikeIssuedId(std::string_view id) {
    if (id.size() != 36) return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
  }

  // Call this only after isLoopbackRedirect has accepted redirectUri, because the parse result is
  // used without a check. The port is not stored, so the match that follows in authorize relies on
  // redirectMatches accepting the port the request names.
  Client adopt(const std::string& id, const std::string& redirectUri) {
    const auto u = parseUri(redirectUri);
    // A colon in the host marks an IPv6 address, which needs its brackets back: ::1 becomes [::1].
    const std::string host = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
    const json uris = json::array({"http://" + host + u->pathAndQuery});
    app_.db.run(
        "INSERT INTO oauth_clients (id, name, redirect_uris, grant_types, scope, created_at) VALUES (?, ?, "
        "?, ?, ?, "
        "?)",
        id, std::string("Zelto Chat Desktop"), uris.dump(),
        json::array({"authorization_code", "refresh_token"}).dump(), db::Null{}, nowIso());
    return Client{id, "Zelto Chat Desktop", {uris[0].get<std::string>()}};
  }

  // Expects redirect_uris to be a JSON array of strings, as both INSERTs write it; other content
  // would throw.
  std::optional<Client> client(const std::string& id) {
    auto st = app_.db.query("SELECT name, redirect_uris FROM oauth_clients WHERE id = ?", id);
    if (!st.step()) return std::nullopt;
    Client c{id, st.text(0), {}};
    for (const auto& u : json::parse(st.text(1))) c.redirectUris.push_back(u.get<std::string>());
    return c;
  }

  // GET: the page. POST: the user's decision.
  void authorize(const std::string& base, Request& req, Response& res) {
    // The parameters come from the form body on a POST and from the query on a GET. Both then pass
    // the same checks, so a decision is validated afresh. get() returns empty text for a missing
    // parameter, which makes missing and empty look alike below.
    const bool decision = req.method == "POST";
    const auto params = decision ? http::parseQuery(req.body) : req.query;
    auto get = [&](const char* k) {
      auto it = params.find(k);
      return it == params.end() ? std::string() : it->second;
    };
    const std::string clientId = get("client_id"), redirectUri = get("redirect_uri"), state = get("state");

    // Without a known client and a redirect it registered, nothing may be sent anywhere.
    auto c = client(clientId);
    // A desktop app keeps its client id across resets of this service's data. An unknown id of
    // the form this service issues, asking for a loopback redirect, is registered again (the
    // registration is open to exactly such clients anyway), so that the app's sign-in recovers
    // instead of failing until the app forgets the id.
    if (!c && !decision && looksLikeIssuedId(clientId) && isLoopbackRedirect(redirectUri)) {
      // No row was found, so the INSERT does not clash on the id. Decisions are left out because
      // the page they come from was made by a GET that had already stored the client.
      c = adopt(clientId, redirectUri);
    }
    if (!c)
      return page(res, 400, errorPage("The app that sent you here is not registered with this service."));
    bool registered = false;
    for (const auto& r : c->redirectUris) registered = registered || redirectMatches(r, redirectUri);
    if (!registered)
      return page(res, 400, errorPage("The app asked to return to an address it did not register."));

    // From here on the redirect is known to be registered, so request errors go back to the app
    // instead of onto a page. Status 303 makes the browser follow with a GET even after a POST.
    auto sendBack = [&](std::vector<std::pair<std::string, std::string>> q) {
      if (!state.empty()) q.emplace_back("state", state);
      res.status = 303;
      res.contentType = "text/plain";
      res.body.clear();
      res.addHeader("Location", withQuery(redirectUri, q));
      res.addHeader("Cache-Control", "no-store");
    };
    if (get("response_type") != "code") {
      return sendBack({{"error", "unsupported_response_type"},
                       {"error_description", "Only response_type=code is supported."}});
    }
    const std::string challenge = get("code_challenge");
    // A SHA-256 digest is 32 bytes, which unpadded base64url writes as 43 characters, so no other
    // length can be an S256 challenge.
    if (get("code_challenge_method") != "S256" || challenge.size() != 43) {
      return sendBack({{"error", "invalid_request"},
                       {"error_description", "PKCE with code_challenge_method=S256 is required."}});
    }

    if (decision) {
      // The record is removed before it is compared, so a mismatched attempt uses it up too. A
      // page shown before sign-in has an empty browserSession and stops matching once the browser
      // has a live session.
      const auto form = takeForm(get("csrf"));
      if (!form || form->clientId != clientId || form->redirectUri != redirectUri ||
          form->challenge != challenge || form->browserSession != browserSessionHash(req)) {
        return page(res, 403, errorPage("This page expired. Open it again from the app."));
      }
      // Cancelling needs a matching form but no signed-in user, because the sign-in page offers
      // Cancel as well.
      if (get("action") != "allow") {
        return sendBack(
            {{"error", "access_denied"}, {"error_description", "The user cancelled the sign-in."}});
      }
      // For a signed-out browser both session hashes are empty and therefore equal, so the form
      // check passes; this test is what stops an allow without a user.
      const auto userId = browserUser(req);
      if (!userId) return page(res, 403, errorPage("Sign in first."));
      return sendBack({{"code", issueCode(clientId, redirectUri, *userId, challenge)}});
    }

    PageContext ctx;
    ctx.base = base;
    ctx.clientName = c->name;
    for (const char* k : {"response_type", "client_id", "redirect_uri", "scope", "state", "code_challenge",
                          "code_challenge_method"}) {
      // Absent parameters stay absent, so the hidden fields repeat the request without adding
      // empty ones.
      if (params.contains(k)) ctx.params[k] = get(k);
    }
    const std::string browserSession = browserSessionHash(req);
    // The prefixes keep addresses and session hashes from meeting under one owner key.
    ctx.csrf = issueForm(
        AuthorizeForm{clientId,
                      redirectUri,
                      challenge,
                      browserSession,
                      {},
                      browserSession.empty() ? "address " + req.remoteAddress : "session " + browserSession});
    // New for each page; the same value must reach the markup through ctx and the policy header
    // through page().
    ctx.nonce = randomToken(16);
    const auto userId = browserUser(req);
    std::string html;
    if (userId) {
      html = consentPage(ctx, app_.db.text("SELECT email FROM users WHERE id = ?", *userId).value_or(""));
    } else {
      html = signInPage(ctx);
    }
    page(res, 200, html, ctx.nonce);
  }

  // The sign-in form of the page hands over the access token it just got; the browser keeps its
  // own session for this page from then on.
  void startSession(Request& req, Response& res) {
    const auto body = req.jsonObject();
    const auto token = api::optString(body, "access_token", 512);
    const auto csrf = api::optString(body, "csrf", 128);
    // Looked up, not taken: if the access token is refused, the page can try again or cancel with
    // the same form token. The pointer leads into forms_, so no form may be dropped while it is in
    // use.
    const auto form = csrf ? findForm(*csrf) : nullptr;
    if (!form || form->browserSession != browserSessionHash(req))
      http::fail(403, "This page expired. Reload it.");
    const auto userId = token ? app_.auth.userForAccessToken(*token) : std::nullopt;
    // userId is dereferenced below, so this relies on http::fail not returning.
    if (!userId) http::fail(401, "Sign in again.");
    const std::string session = randomToken(32);
    // Housekeeping for all users' expired rows; the lookups test expires_at themselves and do not
    // depend on it.
    app_.db.run("DELETE FROM oauth_browser_sessions WHERE expires_at < ?", nowMillis());
    app_.db.run("INSERT INTO oauth_browser_sessions (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
                hashToken(session), *userId, nowMillis() + kBrowserSessionMs);
    res.json(json{{"detail", "Signed in."}});
    // The browser gets the token itself, the table only its hash. Path=/ lets the cookie reach
    // both URL prefixes, and Max-Age is in seconds: 2,592,000, the same span as the row.
    res.addHeader("Set-Cookie", std::string(kSessionCookie) + "=" + session +
                                    "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
                                    std::to_string(kBrowserSessionMs / 1000));
  }

  // Ends the browser's session and leads back to the same authorization request, which then shows
  // the sign-in page. It takes the form as a decision does, so the consent page it came from
  // cannot be used afterwards.
  void endSession(const std::string& base, Request& req, Response& res) {
    const auto form = http::parseQuery(req.body);
    const auto csrf = form.find("csrf");
    const auto shown = csrf == form.end() ? std::nullopt : takeForm(csrf->second);
    if (!shown || shown->browserSession != browserSessionHash(req)) {
      return page(res, 403, errorPage("This page expired. Open it again from the app."));
    }
    if (auto session = req.cookie(kSessionCookie)) {
      app_.db.run("DELETE FROM oauth_browser_sessions WHERE token_hash = ?", hashToken(*session));
    }
    // Name and path must equal those used when the cookie was set, or the browser would keep the
    // old one; Max-Age=0 deletes it.
    res.addHeader("Set-Cookie", std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0");
    std::vector<std::pair<std::string, std::string>> back;
    // csrf is left out, as the page being returned to gets a token of its own.
    for (const char* k : {"response_type", "client_id", "redirect_uri", "scope", "state", "code_challenge",
                          "code_challenge_method"}) {
      if (auto it = form.find(k); it != form.end()) back.emplace_back(k, it->second);
    }
    res.status = 303;
    res.contentType = "text/plain";
    res.addHeader("Location", withQuery(base + "/authorize", back));
  }

  void token(Request& req, Response& res) {
    const auto form = http::parseQuery(req.body);
    auto get = [&](const char* k) {
      auto it = form.find(k);
      return it == form.end() ? std::string() : it->second;
    };
    // Set before the branches so that errors and tokens both carry it; answerError and
    // answerTokens add Cache-Control.
    res.addHeader("Pragma", "no-cache");
    const std::string grant = get("grant_type");
    if (grant == "refresh_token") {
      auto result = app_.auth.refresh(get("refresh_token"));
      if (!result) return answerError(res, {400, "invalid_grant", "The refresh token is not valid."});
      return answerTokens(res, result->second);
    }
    if (grant != "authorization_code") {
      return answerError(res, {400, "unsupported_grant_type", "Use authorization_code or refresh_token."});
    }
    const std::string clientId = get("client_id");
    // Comes before the code is taken out, so a request with an unknown client_id does not use the
    // code up.
    if (!client(clientId)) return answerError(res, {401, "invalid_client", "Unknown client."});

    // A code works once: it is taken out before anything is checked.
    pruneCodes();
    auto it = codes_.find(hashToken(get("code")));
    if (it == codes_.end())
      return answerError(res, {400, "invalid_grant", "The authorization code is not valid."});
    // Copied because erasing the entry ends the life of what the iterator points to.
    const IssuedCode code = it->second;
    codes_.erase(it);
    if (code.clientId != clientId)
      return answerError(res, {400, "invalid_grant", "The code was issued to another client."});
    // Compared as exact text with the redirect given to authorize, port included.
    if (code.redirectUri != get("redirect_uri")) {
      return answerError(res, {400, "invalid_grant", "redirect_uri differs from the authorization request."});
    }
    if (!verifierMatchesChallenge(get("code_verifier"), code.challenge)) {
      return answerError(res, {400, "invalid_grant", "The code verifier does not match."});
    }
    answerTokens(res, app_.auth.signIn(code.userId));
  }

 private:
  void page(Response& res, int status, const std::string& html, const std::string& nonce = {}) {
    res.status = status;
    res.contentType = "text/html; charset=utf-8";
    res.body = html;
    res.addHeader("Cache-Control", "no-store");
    res.addHeader("X-Frame-Options", "DENY");
    res.addHeader("Referrer-Policy", "no-referrer");
    // Without a nonce the policy permits the error page's style attributes and no script. With
    // one, only the style and script elements bearing it apply, and connect-src 'self' is what
    // lets the sign-in script call the service.
    res.addHeader("Content-Security-Policy",
                  nonce.empty()
                      ? "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"
                      : "default-src 'none'; style-src 'nonce-" + nonce + "'; script-src 'nonce-" + nonce +
                            "'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'");
  }

  // The hash of the browser's sign-in cookie while it names a live session; empty otherwise.
  std::string browserSessionHash(const Request& req) {
    // An expired or unknown cookie counts as none, so a page shown to such a browser is bound to
    // the empty session.
    const auto session = req.cookie(kSessionCookie);
    if (!session || session->empty()) return {};
    auto hash = hashToken(*session);
    if (!app_.db.exists("SELECT 1 FROM oauth_browser_sessions WHERE token_hash = ? AND expires_at > ?", hash,
                        nowMillis()))
      return {};
    return hash;
  }

  // Expired forms go first so that they do not count towards either limit. The returned token is
  // the sole copy; the maps keep its hash.
  std::string issueForm(AuthorizeForm form) {
    pruneForms();
    if (auto mine = formsByOwner_.find(form.owner);
        mine != formsByOwner_.end() && mine->second.size() >= kMaxFormsPerOwner)
      dropForm(formOrder_.at(mine->second.front()));
    // Tested after the owner's own limit: an owner already at 20 has just made room, so another
    // owner's oldest form is not dropped for it.
    if (forms_.size() >= kMaxForms) dropForm(formOrder_.begin()->second);
    form.expires = Clock::now() + kFormLifetime;
    form.sequence = ++formSequence_;
    const std::string token = randomToken(24);
    const std::string hash = hashToken(token);
    formOrder_.emplace(form.sequence, hash);
    formsByOwner_[form.owner].push_back(form.sequence);
    // Moved last, since the two index entries above still read the form's owner and sequence.
    forms_[hash] = std::move(form);
    return token;
  }

  // The result stays valid until that form is dropped, which the next call that prunes may do.
  const AuthorizeForm* findForm(const std::string& token) {
    pruneForms();
    auto it = forms_.find(hashToken(token));
    return it == forms_.end() ? nullptr : &it->second;
  }

  // A decision uses its page up.
  std::optional<AuthorizeForm> takeForm(const std::string& token) {
    pruneForms();
    const std::string hash = hashToken(token);
    auto it = forms_.find(hash);
    if (it == forms_.end()) return std::nullopt;
    AuthorizeForm form = it->second;
    dropForm(hash);
    return form;
  }

  // Keeps forms_, formOrder_ and formsByOwner_ in step, so forms must be removed only through
  // here. The hash is taken by value because callers pass the text held in formOrder_, whose entry
  // is erased below. The form itself goes last, as it supplies the sequence and owner.
  void dropForm(std::string hash) {
    auto it = forms_.find(hash);
    if (it == forms_.end()) return;
    formOrder_.erase(it->second.sequence);
    auto owner = formsByOwner_.find(it->second.owner);
    std::erase(owner->second, it->second.sequence);
    // Removing empty queues lets issueForm call front() on any it finds, and keeps past owners
    // from piling up.
    if (owner->second.empty()) formsByOwner_.erase(owner);
    forms_.erase(it);
  }

  // Every form lives equally long, so the expired ones are the oldest.
  void pruneForms() {
    // Stops at the first live form, so the cost depends on how many have expired. at() throws if
    // the order map names a form that is gone.
    const auto now = Clock::now();
    while (!formOrder_.empty() && forms_.at(formOrder_.begin()->second).expires <= now)
      dropForm(formOrder_.begin()->second);
  }

  // Must agree with browserSessionHash on what a live session is: authorize uses one to bind the
  // page and the other to choose between consent and sign-in.
  std::optional<std::string> browserUser(const Request& req) {
    const auto session = req.cookie(kSessionCookie);
    if (!session || session->empty()) return std::nullopt;
    return app_.db.text("SELECT user_id FROM oauth_browser_sessions WHERE token_hash = ? AND expires_at > ?",
                        hashToken(*session), nowMillis());
  }

  // Stores the code under its hash with everything token() will compare, and returns the code
  // itself for the redirect.
  std::string issueCode(const std::string& clientId, const std::string& redirectUri,
                        const std::string& userId, const std::string& challenge) {
    pruneCodes();
    const std::string code = randomToken(32);
    codes_[hashToken(code)] =
        IssuedCode{clientId, redirectUri, userId, challenge, Clock::now() + kCodeLifetime};
    return code;
  }

  // token() has no expiry test of its own and relies on this running before its lookup. The map
  // has no time order, so the whole of it is scanned.
  void pruneCodes() {
    const auto now = Clock::now();
    std::erase_if(codes_, [now](const auto& kv) { return kv.second.expires <= now; });
  }

  void answerTokens(Response& res, const TokenPair& pair) {
    res.json(json{{"access_token", pair.accessToken},
                  {"refresh_token", pair.refreshToken},
                  {"token_type", "bearer"},
                  {"expires_in", app_.config.accessTtlSeconds}});
    res.addHeader("Cache-Control", "no-store");
  }

  App& app_;
  std::unordered_map<std::string, IssuedCode> codes_;     // by the code's hash; kept in memory only
  std::unordered_map<std::string, AuthorizeForm> forms_;  // by the form token's hash; in memory only
  std::map<std::uint64_t, std::string> formOrder_;        // form hashes by issue order, oldest first
  std::unordered_map<std::string, std::deque<std::uint64_t>> formsByOwner_;  // issue order per owner
  std::uint64_t formSequence_ = 0;
};

}  // namespace

// One server object serves both prefixes, so a code issued under one can be redeemed under the
// other. The handlers keep it alive through the shared pointer and copy base, which ends with each
// turn of the loop. GET and POST of /authorize share a method that branches on req.method.
void registerOAuth(App& app) {
  app.db.addMigration({"oauth", 1, kOAuthV1, {}});
  auto server = std::make_shared<OAuthServer>(app);
  auto& r = app.router;
  for (const std::string base : {"/oauth", "/api/v1/oauth"}) {
    r.post(base + "/register", [server](Request& req, Response& res) { server->registerClient(req, res); });
    r.get(base + "/authorize",
          [server, base](Request& req, Response& res) { server->authorize(base, req, res); });
    r.post(base + "/authorize",
           [server, base](Request& req, Response& res) { server->authorize(base, req, res); });
    r.post(base + "/token", [server](Request& req, Response& res) { server->token(req, res); });
    r.post(base + "/session", [server](Request& req, Response& res) { server->startSession(req, res); });
    r.post(base + "/session/end",
           [server, base](Request& req, Response& res) { server->endSession(base, req, res); });
  }
}

}  // namespace zelto::oauth
