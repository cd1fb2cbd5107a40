// Push subscriptions in process: what the service refuses to store, how many a person keeps, the
// session each belongs to, and when one that keeps failing is given up.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "api/common.hpp"
#include "core/app.hpp"
#include "core/crypto.hpp"
#include "loopbackPushServices.hpp"

using namespace zelto;
using nlohmann::json;

namespace {

// Every test calls start() itself, since the loopback setting has to be in the configuration
// before the App is built. Requests go straight to the router, without a socket, and a few tests
// read or change the database rows directly.
struct PushSubscriptionsTest : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<App> app;

  void start(bool allowLoopback) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zelto-push-test-XXXXXX";
    dir = mkdtemp(tmpl);
    Config c;
    c.dataDir = dir.string();
    c.pushAllowLoopback = allowLoopback;
    app = std::make_unique<App>(c);
    registerModules(*app);
    app->db.migrate();
  }
  void TearDown() override {
    // The App goes before its data directory is deleted, so that it does not still use files in
    // there.
    app.reset();
    // The path is empty if the test never got as far as start().
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  struct Answer {
    int status;
    json body;
  };
  // A null body sends no body at all, while json::object() sends "{}". An empty answer comes back
  // as null JSON, because parsing empty text would throw.
  Answer call(const std::string& token, const std::string& method, const std::string& path,
              const json& body = nullptr) {
    http::Request r;
    r.method = method;
    r.target = r.path = path;
    r.headers["authorization"] = "Bearer " + token;
    if (!body.is_null()) r.body = body.dump();
    http::Response res;
    app->router.dispatch(r, res);
    return {res.status, res.body.empty() ? json() : json::parse(res.body)};
  }

  Answer subscribe(const std::string& token, const std::string& endpoint) {
    // The keys are the same in each call, so subscriptions made here differ only by endpoint and
    // by the session of the token.
    return call(
        token, "POST", "/api/v1/users/me/push-subscriptions",
        {{"endpoint", endpoint},
         {"keys",
          {{"p256dh",
            "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4"},
           {"auth", "BTBZMqHH6r4Tts7J_aSIgg"}}}});
  }

  // Reads what is really stored, past the API. The set makes comparisons independent of row order.
  std::set<std::string> endpointsOf(const std::string& userId) {
    auto list = app->db.texts("SELECT endpoint FROM push_subscriptions WHERE user_id = ?", userId);
    return {list.begin(), list.end()};
  }
};

}  // namespace

TEST_F(PushSubscriptionsTest, RefusesAnEndpointInsideNamingWhy) {
  start(false);
  const auto ann = api::createUser(*app, "ann@example.com", std::nullopt);
  const auto token = app->auth.signIn(ann).accessToken;
  const struct {
    const char* endpoint;
    const char* reason;
  } refused[] = {
      {"http://127.0.0.1:9000/push", "loopback"},       {"https://localhost/push", "loopback"},
      {"https://[::ffff:192.168.0.1]/push", "private"}, {"https://2852039166/push", "link-local"},
      {"http://push.example.com/push", "https"},
  };
  for (const auto& c : refused) {
    const auto answer = subscribe(token, c.endpoint);
    EXPECT_EQ(answer.status, 422) << c.endpoint;
    // value() falls back to an empty string when the answer has no "detail", so that the check
    // fails with the body printed instead of throwing.
    EXPECT_NE(answer.body.value("detail", "").find(c.reason), std::string::npos) << answer.body.dump();
  }
  EXPECT_TRUE(endpointsOf(ann).empty());
  // The same token and keys work with a public https endpoint, so the refusals above came from the
  // endpoints.
  EXPECT_EQ(subscribe(token, "https://push.example.com/push").status, 201);
}

TEST_F(PushSubscriptionsTest, AcceptsLoopbackEndpointsOnlyWhenAllowed) {
  start(true);
  const auto ann = api::createUser(*app, "ann@example.com", std::nullopt);
  const auto token = app->auth.signIn(ann).accessToken;
  EXPECT_EQ(subscribe(token, "http://127.0.0.1:9000/push").status, 201);
  EXPECT_EQ(subscribe(token, "https://localhost:9000/push").status, 201);
  EXPECT_EQ(subscribe(token, "https://10.0.0.1/push").status, 422);
}

TEST_F(PushSubscriptionsTest, KeepsThePersonsTenNewest) {
  start(false);
  const auto ann = api::createUser(*app, "ann@example.com", std::nullopt);
  const auto bob = api::createUser(*app, "bob@example.com", std::nullopt);
  const auto annToken = app->auth.signIn(ann).accessToken;
  const auto bobToken = app->auth.signIn(bob).accessToken;
  auto endpoint = [](int i) { return "https://push.example.com/" + std::to_string(i); };
  // Bob's subscription is the oldest of all, so a limit counted over everybody instead of per
  // person would drop it first.
  ASSERT_EQ(subscribe(bobToken, "https://push.example.com/bob").status, 201);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(subscribe(annToken, endpoint(i)).status, 201);
  // Subscribing again makes it the newest; the eleventh then replaces the oldest, the second.
  ASSERT_EQ(subscribe(annToken, endpoint(1)).status, 201);
  ASSERT_EQ(subscribe(annToken, endpoint(11)).status, 201);
  std::set<std::string> expected;
  for (int i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) expected.insert(endpoint(i));
  EXPECT_EQ(endpointsOf(ann), expected);
  EXPECT_EQ(endpointsOf(bob), std::set<std::string>{"https://push.example.com/bob"});
}

TEST_F(PushSubscriptionsTest, EndWithTheSessionThatMadeThem) {
  start(false);
  const auto ann = api::createUser(*app, "ann@example.com", std::nullopt);
  const auto laptop = app->auth.signIn(ann).accessToken;
  // A second sign-in of the same person opens a session of its own, so logging out the laptop must
  // leave the phone's subscription alone.
  const auto phone = app->auth.signIn(ann).accessToken;
  ASSERT_EQ(subscribe(laptop, "https://push.example.com/laptop").status, 201);
  ASSERT_EQ(subscribe(phone, "https://push.example.com/phone").status, 201);
  ASSERT_EQ(call(laptop, "POST", "/api/v1/auth/logout", json::object()).status, 200);
  EXPECT_EQ(endpointsOf(ann), std::set<std::string>{"https://push.example.com/phone"});

  // A session that ran out takes its subscriptions along as well.
  app->db.run("UPDATE sessions SET refresh_expires_at = 0");
  // The update above ended every session, the phone's included. The check comes after a new
  // sign-in and subscription, and only the new endpoint may be left by then.
  const auto again = app->auth.signIn(ann).accessToken;
  ASSERT_EQ(subscribe(again, "https://push.example.com/again").status, 201);
  EXPECT_EQ(endpointsOf(ann), std::set<std::string>{"https://push.example.com/again"});
}

TEST_F(PushSubscriptionsTest, GivesUpAnEndpointThatKeepsFailingForADay) {
  start(true);
  // Loopback endpoints are allowed in this test because the failing service listens on 127.0.0.1.
  pushtest::AnsweringService failing("127.0.0.1", 500);
  const auto ann = api::createUser(*app, "ann@example.com", std::nullopt);
  const auto token = app->auth.signIn(ann).accessToken;
  const std::string base = "http://127.0.0.1:" + std::to_string(failing.port());
  // Both endpoints lead to the same service and differ only in path, so the different fates can
  // only come from their rows.
  const std::string sinceYesterday = base + "/yesterday", sinceThisMorning = base + "/morning";
  ASSERT_EQ(subscribe(token, sinceYesterday).status, 201);
  ASSERT_EQ(subscribe(token, sinceThisMorning).status, 201);
  const auto hour = 3600LL * 1000;
  // The rows are backdated instead of waiting a day. Both start with two failures, so only the age
  // decides: 25 hours is past the day, 3 hours is not.
  app->db.run("UPDATE push_subscriptions SET failures = 2, failing_since = ? WHERE endpoint = ?",
              nowMillis() - 25 * hour, sinceYesterday);
  app->db.run("UPDATE push_subscriptions SET failures = 2, failing_since = ? WHERE endpoint = ?",
              nowMillis() - 3 * hour, sinceThisMorning);

  // Outcomes are taken in as the next notification goes out.
  for (int i = 0; i < 600 && endpointsOf(ann).size() == 2; ++i) {
    // One call is not enough: it sends a message whose failure is taken in by a later call. The
    // loop tries for about a minute and stops as soon as a row is gone.
    app->notificationCreated(ann, json{{"title", "t"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(endpointsOf(ann), std::set<std::string>{sinceThisMorning});
  // Counting on from 2 shows that this endpoint was tried and failed too, and was kept all the
  // same. The number can be higher, as the loop may have sent several messages.
  EXPECT_GE(app->db.integer("SELECT failures FROM push_subscriptions WHERE endpoint = ?", sinceThisMorning),
            3);
}
