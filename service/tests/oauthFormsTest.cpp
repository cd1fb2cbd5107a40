// The OAuth server's authorization pages in process: the form tokens kept for pages shown, so
// that opening pages in bulk, without signing in, cannot expire anybody else's page.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "api/common.hpp"
#include "core/app.hpp"
#include "core/crypto.hpp"

using namespace zelto;
using nlohmann::json;

namespace {

struct OAuthFormsTest : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<App> app;
  std::string clientId;
  std::map<std::string, std::string> params;

  void SetUp() override {
    char tmpl[] = "/tmp/zelto-oauth-test-XXXXXX";
    dir = mkdtemp(tmpl);
    Config c;
    c.dataDir = dir.string();
    app = std::make_unique<App>(c);
    registerModules(*app);
    app->db.migrate();
    auto registered = send("POST", "/oauth/register", "127.0.0.1", "",
                           json{{"redirect_uris", {"http://127.0.0.1/callback"}}}.dump());
    clientId = json::parse(registered.body)["client_id"];
    params = {{"response_type", "code"},
              {"client_id", clientId},
              {"redirect_uri", "http://127.0.0.1:53682/callback"},
              {"code_challenge", s256Challenge()},
              {"code_challenge_method", "S256"}};
  }
  void TearDown() override {
    app.reset();
    std::filesystem::remove_all(dir);
  }

  static std::string s256Challenge() { return std::string(43, 'A'); }

  http::Response send(const std::string& method, const std::string& target, const std::string& address,
                      const std::string& cookie, const std::string& body = {},
                      const std::string& contentType = "application/json") {
    http::Request r;
    r.method = method;
    r.target = target;
    const auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = http::parseQuery(target.substr(q + 1));
    r.remoteAddress = address;
    if (!cookie.empty()) r.headers["cookie"] = cookie;
    r.headers["content-type"] = contentType;
    r.body = body;
    http::Response res;
    app->router.dispatch(r, res);
    return res;
  }

  std::string query() {
    std::string out;
    for (const auto& [k, v] : params) out += (out.empty() ? "" : "&") + k + "=" + http::percentEncode(v);
    return out;
  }

  // Shows the page to a browser and answers the form token it carries.
  std::string showPage(const std::string& address, const std::string& cookie = {}) {
    const auto page = send("GET", "/oauth/authorize?" + query(), address, cookie);
    EXPECT_EQ(page.status, 200);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(page.body, m, std::regex(R"re(name="csrf" value="([^"]+)")re")));
    return m[1];
  }

  // "Cancel" on a page: 303 while its form token is still kept, 403 once it has expired.
  int cancel(const std::string& csrf, const std::string& address, const std::string& cookie = {}) {
    return send("POST", "/oauth/authorize", address, cookie, query() + "&action=deny&csrf=" + csrf,
                "application/x-www-form-urlencoded")
        .status;
  }
};

}  // namespace

TEST_F(OAuthFormsTest, EachAddressKeepsOnlyItsNewestPages) {
  const std::string neighbour = showPage("127.0.0.2");
  std::vector<std::string> shown;
  for (int i = 0; i < 25; ++i) shown.push_back(showPage("127.0.0.1"));
  // The oldest five of that address went; its newest twenty and the other address's page stay.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cancel(shown[i], "127.0.0.1"), 403) << i;
  for (int i = 5; i < 25; ++i) EXPECT_EQ(cancel(shown[i], "127.0.0.1"), 303) << i;
  EXPECT_EQ(cancel(neighbour, "127.0.0.2"), 303);
}

TEST_F(OAuthFormsTest, AFloodWithoutSigningInLeavesASignedInBrowsersPage) {
  // A browser signs in on the page and is asked for consent.
  const auto user = api::createUser(*app, "ann@example.com", std::nullopt);
  const auto token = app->auth.signIn(user).accessToken;
  const auto signIn = send("POST", "/oauth/session", "127.0.0.1", "",
                           json{{"access_token", token}, {"csrf", showPage("127.0.0.1")}}.dump());
  ASSERT_EQ(signIn.status, 200);
  std::string cookie;
  for (const auto& [name, value] : signIn.headers)
    if (name == "Set-Cookie") cookie = value.substr(0, value.find(';'));
  ASSERT_FALSE(cookie.empty());
  const std::string consent = showPage("127.0.0.1", cookie);

  // Pages opened in bulk from the same address, signed out, as any local page could: they only
  // take the place of each other.
  for (int i = 0; i < 200; ++i) send("GET", "/oauth/authorize?" + query(), "127.0.0.1", "");
  EXPECT_EQ(cancel(consent, "127.0.0.1", cookie), 303);
}

TEST_F(OAuthFormsTest, WhenFullTheOldestPageGoes) {
  const std::string oldest = showPage("192.0.2.1");
  const std::string next = showPage("192.0.2.2");
  // Ten thousand more pages in all, twenty from each of many addresses.
  for (int i = 0; i < 9999; ++i)
    send("GET", "/oauth/authorize?" + query(),
         "10.0." + std::to_string(i / 20 / 250) + "." + std::to_string(i / 20 % 250), "");
  EXPECT_EQ(cancel(oldest, "192.0.2.1"), 403);
  EXPECT_EQ(cancel(next, "192.0.2.2"), 303);
}
