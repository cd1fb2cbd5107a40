// The HTTP pieces without a socket: routing (specificity, parameters, errors), query and cookie
// parsing, CORS decisions.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/cors.hpp"
#include "http/router.hpp"

using namespace zelto::http;

namespace {
// Exercises routing, request parsing and cross-origin decisions on requests built by hand, with no
// App or database behind them. get() splits a target at the question mark and parses the query,
// but leaves the path percent-encoded for the router to decode. The routing test registers
// handlers that write into a captured string, so the string tells which route ran and with which
// parameter. The error and cross-origin tests read the outcome from the Response instead.
Request get(const std::string& target, const std::string& method = "GET") {
  Request r;
  r.method = method;
  r.target = target;
  auto q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = parseQuery(target.substr(q + 1));
  return r;
}
}  // namespace

TEST(Router, PrefersLiteralSegmentsAndDecodesParameters) {
  Router router;
  std::string hit;
  // The route with the parameter is registered before the literal "browse" route. The literal one
  // must still win, so the choice cannot rest on the order of registration.
  router.get("/api/v1/organizations/{orgId}/channels/{channelId}",
             [&](Request& r, Response&) { hit = "channel " + r.param("channelId"); });
  router.get("/api/v1/organizations/{orgId}/channels/browse",
             [&](Request& r, Response&) { hit = "browse " + r.param("orgId"); });
  router.del("/api/v1/x/{emoji}", [&](Request& r, Response&) { hit = "emoji " + r.param("emoji"); });
  // The star takes the rest of the path, slashes included, and the handler reads it as a parameter
  // named "*".
  router.get("/files/*", [&](Request& r, Response&) { hit = "rest " + r.param("*"); });

  Response res;
  auto r1 = get("/api/v1/organizations/o1/channels/browse");
  router.dispatch(r1, res);
  EXPECT_EQ(hit, "browse o1");
  // The path is split into segments before decoding. "c%2F1" therefore stays one segment and
  // reaches the handler as "c/1"; decoding first would give two segments and miss the route.
  auto r2 = get("/api/v1/organizations/o1/channels/c%2F1");
  router.dispatch(r2, res);
  EXPECT_EQ(hit, "channel c/1");
  auto r3 = get("/api/v1/x/%F0%9F%8E%89", "DELETE");
  router.dispatch(r3, res);
  EXPECT_EQ(hit, "emoji \xF0\x9F\x8E\x89");
  auto r4 = get("/files/a/b.txt");
  router.dispatch(r4, res);
  EXPECT_EQ(hit, "rest a/b.txt");
}

TEST(Router, AnswersErrorsAsDetail) {
  Router router;
  router.get("/throws/http", [](Request&, Response&) { fail(409, "Taken."); });
  router.get("/throws/json", [](Request&, Response&) { (void)nlohmann::json("x").get<int>(); });
  router.get("/throws/other", [](Request&, Response&) { throw std::runtime_error("boom"); });
  // The first three cases turn exceptions into statuses: an HttpError keeps its own, a JSON type
  // error gives 422, and anything else gives 500. A known path with the wrong method is 405, while
  // "/throws" is 404 because a mere prefix of a route does not match.
  struct Case {
    std::string target, method;
    int status;
  } cases[] = {{"/throws/http", "GET", 409},  {"/throws/json", "GET", 422}, {"/throws/other", "GET", 500},
               {"/throws/http", "POST", 405}, {"/nowhere", "GET", 404},     {"/throws", "GET", 404}};
  for (const auto& c : cases) {
    Response res;
    auto req = get(c.target, c.method);
    router.dispatch(req, res);
    EXPECT_EQ(res.status, c.status) << c.method << ' ' << c.target;
    auto body = nlohmann::json::parse(res.body);
    EXPECT_TRUE(body["detail"].is_string());
    // The exception text "boom" must not reach the client; the answer carries some other string as
    // its detail.
    EXPECT_EQ(body["detail"].get<std::string>().find("boom"), std::string::npos)
        << "internal errors stay internal";
  }
}

TEST(Request, ParsesQueriesCookiesAndJson) {
  // The key a comes twice and the later value wins. A key without an equals sign is kept with an
  // empty value, and a plus sign reads as a space.
  auto q = parseQuery("a=1&b=x%20y&c=&d&e=a+b&a=2");
  EXPECT_EQ(q["a"], "2");
  EXPECT_EQ(q["b"], "x y");
  EXPECT_EQ(q["c"], "");
  EXPECT_EQ(q["d"], "");
  EXPECT_EQ(q["e"], "a b");
  // Broken escapes stay as they are: "zz" is not hexadecimal and "%4" ends too early.
  EXPECT_EQ(percentDecode("%zz%4", false), "%zz%4");

  Request r;
  r.headers["cookie"] = "other=1; zelto_refresh=abc.def; last=2";
  EXPECT_EQ(r.cookie("zelto_refresh"), "abc.def");
  EXPECT_EQ(r.cookie("missing"), std::nullopt);

  // A body of nothing but spaces reads as an empty object, so handlers need no special case for a
  // missing body. Malformed JSON throws instead.
  r.body = "  ";
  EXPECT_TRUE(r.json().is_object());
  r.body = "{\"a\":";
  EXPECT_THROW(r.json(), HttpError);
  // This is valid JSON, so json() would accept it. jsonObject() also demands an object and answers
  // 422 for a list.
  r.body = "[1]";
  try {
    r.jsonObject();
    FAIL() << "a list is not an object";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 422);
  }
}

TEST(Cors, GrantsOnlyKnownOrigins) {
  std::vector<std::string> configured = {"https://chat.example.com"};
  struct Case {
    const char* origin;
    bool dev;
    bool allowed;
  } cases[] = {
      {"https://chat.example.com", false, true},
      {"zelto://app", false, true},
      {"zelto://app/evil", false, false},
      {"http://127.0.0.1:5173", true, true},
      {"http://127.0.0.1:5173", false, false},
      {"http://localhost:8787", true, true},
      {"http://127.0.0.1.evil.com", true, false},
      {"https://evil.example", true, false},
      {"null", true, false},
      {"", true, false},
  };
  for (auto c : cases)
    EXPECT_EQ(originAllowed(c.origin, configured, c.dev), c.allowed) << c.origin << ' ' << c.dev;

  // OPTIONS together with Access-Control-Request-Method is what makes a request a preflight.
  Request pre = get("/api/v1/users/me", "OPTIONS");
  pre.headers["origin"] = "zelto://app";
  pre.headers["access-control-request-method"] = "PATCH";
  Response res;
  EXPECT_TRUE(applyCors(pre, res, configured, false));
  EXPECT_EQ(res.status, 204);
  auto has = [&](const std::string& name, const std::string& value) {
    for (auto& [n, v] : res.headers)
      if (n == name && v == value) return true;
    return false;
  };
  EXPECT_TRUE(has("Access-Control-Allow-Origin", "zelto://app"));
  EXPECT_TRUE(has("Access-Control-Allow-Credentials", "true"));

  pre.headers["origin"] = "https://evil.example";
  Response refused;
  // applyCors returns true for the refused preflight as well, so true means that the request has
  // been answered, not that it was granted. The status tells the two apart.
  EXPECT_TRUE(applyCors(pre, refused, configured, false));
  EXPECT_EQ(refused.status, 403);
  // Without this header the browser will not let the page go ahead with the request.
  for (auto& [n, v] : refused.headers) EXPECT_NE(n, "Access-Control-Allow-Origin");
}
