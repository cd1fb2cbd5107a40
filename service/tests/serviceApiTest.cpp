// The REST modules in process (no socket): paging across messages that share one timestamp,
// and the authorisation decisions of the channel and organisation checks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>

#include "api/common.hpp"
#include "api/messageSearch.hpp"
#include "core/app.hpp"
#include "core/crypto.hpp"

using namespace zelto;
using nlohmann::json;

namespace {

// Sends requests through the real router to an App on a fresh temporary data directory, so
// handlers, authorisation and SQL run together. user() creates an account and files its access
// token under the new id. call() takes that token to sign a request, dispatches it and hands back
// status and JSON. The tests call the api functions directly where they need chosen creation times
// or want to look at a result below the routes. Each test has its own directory and database.
// Within a test the steps share that state, so an id must come from user() before call() can sign
// with it.
struct ApiTest : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<App> app;

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a string literal.
    char tmpl[] = "/tmp/zelto-api-test-XXXXXX";
    dir = mkdtemp(tmpl);
    Config c;
    c.dataDir = dir.string();
    app = std::make_unique<App>(c);
    // The modules are registered before migrate() runs. The test that reopens a data directory
    // keeps the same order.
    registerModules(*app);
    app->db.migrate();
  }
  void TearDown() override {
    // The App goes first, so nothing is still using the directory when its files are deleted.
    app.reset();
    std::filesystem::remove_all(dir);
  }

  struct Answer {
    int status;
    json body;
  };
  // Builds the request that a socket would have delivered. An empty userId sends no Authorization
  // header at all, while an id that user() never returned would send a bearer header with an empty
  // token. A null body leaves the request body empty.
  Answer call(const std::string& userId, const std::string& method, const std::string& target,
              const json& body = nullptr) {
    http::Request r;
    r.method = method;
    r.target = target;
    // A target of "/x?limit=2" gives the path "/x" and the query limit=2. Without a question mark
    // find() returns npos, and substr(0, npos) keeps the whole target.
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.query = http::parseQuery(target.substr(q + 1));
    if (!userId.empty()) r.headers["authorization"] = "Bearer " + tokens[userId];
    if (!body.is_null()) r.body = body.dump();
    http::Response res;
    app->router.dispatch(r, res);
    // An answer without a body, as a 204 may be, becomes a JSON null, because parsing an empty
    // string would throw.
    return {res.status, res.body.empty() ? json() : json::parse(res.body)};
  }

  // Access tokens by user id, filled by user() and read by call().
  std::map<std::string, std::string> tokens;
  std::string user(const std::string& email) {
    auto id = api::createUser(*app, email, std::nullopt);
    tokens[id] = app->auth.signIn(id).accessToken;
    return id;
  }
};

TEST_F(ApiTest, PagesThroughMessagesThatShareATimestamp) {
  auto ann = user("ann@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  auto chan =
      call(ann, "POST", "/api/v1/organizations/" + org + "/channels", {{"name", "ties"}, {"type", "public"}});
  ASSERT_EQ(chan.status, 201);
  std::string channelId = chan.body["id"];
  // Seven messages in the same millisecond, between two others.
  std::set<std::string> all;
  // Inserted below the routes because insertMessage takes the creation time as its last argument,
  // which is how the test gets exact ties.
  all.insert(api::insertMessage(*app, channelId, ann, "old", std::nullopt, std::nullopt,
                                "2026-01-01T00:00:00.000Z"));
  for (int i = 0; i < 7; ++i)
    all.insert(api::insertMessage(*app, channelId, ann, "tie", std::nullopt, std::nullopt,
                                  "2026-01-01T00:00:01.000Z"));
  all.insert(api::insertMessage(*app, channelId, ann, "new", std::nullopt, std::nullopt,
                                "2026-01-01T00:00:02.000Z"));

  // Nine messages at two per page come as 2, 2, 2, 2 and 1, and the short fifth page ends the
  // loop. The guard stops after ten requests, so a cursor that failed to advance would fail the
  // count below instead of looping for ever.
  std::vector<std::string> seen;
  std::string cursor;
  for (int guard = 0; guard < 10; ++guard) {
    auto page = call(
        ann, "GET", "/api/v1/organizations/" + org + "/channels/" + channelId + "/messages?limit=2" + cursor);
    ASSERT_EQ(page.status, 200);
    for (auto& m : page.body) seen.push_back(m["id"]);
    if (page.body.size() < 2) break;
    // Both halves of the cursor come from the last row of the page. The timestamp alone could not
    // tell where inside the tie the page stopped.
    auto& last = page.body.back();
    cursor = "&before=" + http::percentEncode(last["created_at"].get<std::string>()) +
             "&before_id=" + last["id"].get<std::string>();
  }
  // The count and the set work together: equal sets show that no message was skipped, and nine
  // entries show that none came twice.
  ASSERT_EQ(seen.size(), 9u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), all);
  // Place 0 holds "new" and place 8 holds "old", so the tie fills places 1 to 7. The loop compares
  // its six neighbouring pairs, the last being 6 with 7.
  for (std::size_t i = 1; i < 7; ++i) EXPECT_GT(seen[i], seen[i + 1]) << "ties go by id, greater first";

  // A bare before (no id) skips the whole tie, as older-than means.
  auto older = call(ann, "GET",
                    "/api/v1/organizations/" + org + "/channels/" + channelId +
                        "/messages?before=2026-01-01T00:00:01.000Z");
  ASSERT_EQ(older.body.size(), 1u);
  EXPECT_EQ(older.body[0]["body"], "old");
}

// A page deep in a long channel costs what the first one does: its cursor bounds the index range
// instead of the page walking past every newer message. Counted in SQLite's own steps, not time.
TEST_F(ApiTest, ADeepPageCostsWhatTheFirstOneDoes) {
  auto ann = user("ann@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  auto chan =
      call(ann, "POST", "/api/v1/organizations/" + org + "/channels", {{"name", "long"}, {"type", "public"}});
  ASSERT_EQ(chan.status, 201);
  const std::string channelId = chan.body["id"];
  std::vector<std::pair<std::string, std::string>> sent;  // (created_at, id), oldest first
  {
    // One transaction spans all 3000 inserts, which spares a commit for each row.
    db::Transaction tx(app->db);
    for (int i = 0; i < 3000; ++i) {
      char at[32];
      // Message i is stamped i milliseconds after midnight, so 1234 becomes 00:00:01.234. The
      // times are distinct and rise with the index, and the text is 24 characters long, which fits
      // the buffer.
      std::snprintf(at, sizeof at, "2026-01-01T00:%02d:%02d.%03dZ", i / 60000, i / 1000 % 60, i % 1000);
      sent.emplace_back(at, api::insertMessage(*app, channelId, ann, "hello " + std::to_string(i),
                                               std::nullopt, std::nullopt, at));
    }
    tx.commit();
  }
  const auto base = "/api/v1/organizations/" + org + "/channels/" + channelId + "/messages?limit=50";
  // Fetches one page and returns how many times the progress handler fired meanwhile. It also
  // checks that the page is full and starts at the expected message, so a cheap but wrong page
  // cannot pass.
  auto steps = [&](const std::string& cursor, const std::string& newest) {
    int count = 0;
    // SQLite calls the handler about once per 100 virtual machine instructions. The comma
    // expression counts the call and then returns 0, as a nonzero result would interrupt the
    // statement.
    sqlite3_progress_handler(
        app->db.handle(), 100, [](void* n) { return ++*static_cast<int*>(n), 0; }, &count);
    auto page = call(ann, "GET", base + cursor);
    // The handler holds a pointer to the local count, so it must be removed before this function
    // returns.
    sqlite3_progress_handler(app->db.handle(), 0, nullptr, nullptr);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.size(), 50u);
    if (!page.body.empty()) {
      EXPECT_EQ(page.body[0]["id"], newest);
    }
    return count;
  };
  const int first = steps("", sent.back().second);
  // The cursor row itself is left out, so the page runs from sent[99] down to sent[50]. The 2900
  // messages from sent[100] upwards fill 58 pages of 50, which makes this page 59.
  const auto& [at, id] = sent[100];
  const int deep = steps("&before=" + http::percentEncode(at) + "&before_id=" + id, sent[99].second);
  // Twice the first page plus ten leaves room for the extra cursor condition and the coarse
  // counting. Walking past 2900 newer rows would go far beyond it.
  EXPECT_LT(deep, 2 * first + 10) << "first page " << first << ", page 59: " << deep;
}

TEST_F(ApiTest, AuthorisationDecisions) {
  auto ann = user("ann@example.com"), bob = user("bob@example.com"), eve = user("eve@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  api::addOrgMember(*app, org, bob, api::roleIdByName(*app, org, "Member"));
  auto base = "/api/v1/organizations/" + org;
  // Ann creates this channel with an empty member list, so Bob belongs to the organisation but not
  // to the channel.
  auto priv = call(ann, "POST", base + "/channels",
                   {{"name", "priv"}, {"type", "private"}, {"member_ids", json::array()}});
  std::string p = priv.body["id"];
  auto pub = call(ann, "POST", base + "/channels", {{"name", "pub"}, {"type", "public"}});
  std::string c = pub.body["id"];
  auto msg = call(ann, "POST", base + "/channels/" + c + "/messages", {{"body", "hello"}});
  std::string m = msg.body["id"];

  // One request and the status it must get. The cases run from top to bottom against the same
  // database, so order matters: Bob has to leave the public channel before "former member posts"
  // can expect 403. That case also shows that belonging to the organisation is not enough to post
  // in a public channel one has left. Inviting someone as Owner is refused even to an owner, and
  // the empty user in the last case makes call() omit the token.
  struct Case {
    const char* what;
    std::string user, method, path;
    json body;
    int status;
  } cases[] = {
      {"owner reads own org", ann, "GET", base + "/members", nullptr, 200},
      {"outsider reads org", eve, "GET", base + "/members", nullptr, 403},
      {"member reads public channel", bob, "GET", base + "/channels/" + c + "/messages", nullptr, 200},
      {"member reads private channel", bob, "GET", base + "/channels/" + p + "/messages", nullptr, 403},
      {"member edits others' message",
       bob,
       "PATCH",
       base + "/channels/" + c + "/messages/" + m,
       {{"body", "x"}},
       403},
      {"author edits own message",
       ann,
       "PATCH",
       base + "/channels/" + c + "/messages/" + m,
       {{"body", "x"}},
       200},
      {"member invites",
       bob,
       "POST",
       base + "/invitations",
       {{"email", "z@example.com"}, {"role_id", api::roleIdByName(*app, org, "Member")}},
       403},
      {"owner invites as owner",
       ann,
       "POST",
       base + "/invitations",
       {{"email", "z@example.com"}, {"role_id", api::roleIdByName(*app, org, "Owner")}},
       403},
      {"member deletes channel", bob, "DELETE", base + "/channels/" + c, nullptr, 403},
      {"member removes owner", bob, "DELETE", base + "/channels/" + c + "/members/" + ann, nullptr, 403},
      {"member leaves", bob, "DELETE", base + "/channels/" + c + "/members/" + bob, nullptr, 204},
      {"former member posts", bob, "POST", base + "/channels/" + c + "/messages", {{"body", "x"}}, 403},
      {"no token", "", "GET", "/api/v1/users/me", nullptr, 401},
  };
  for (auto& k : cases) EXPECT_EQ(call(k.user, k.method, k.path, k.body).status, k.status) << k.what;
}

// The expected strings show how ftsQuery builds its result. Text is cut into words at spaces and
// punctuation, and each word is quoted, so OR and NEAR are searched as words instead of acting as
// FTS5 operators. Words of two or more characters get a star for prefix matching. A single
// character gets none, counted in characters and not bytes: "é" takes two bytes yet has no star.
// Only the first eight words are kept, and text without a word gives an empty query.
TEST(MessageSearch, QueryTextNeverActsAsSyntax) {
  struct Case {
    const char* text;
    const char* query;
  } cases[] = {
      {"plan b", R"({body filenames} : ("plan"* "b"))"},
      {"  launch-Planning!  ", R"({body filenames} : ("launch"* "Planning"*))"},
      {R"(zebra" OR "x)", R"({body filenames} : ("zebra"* "OR"* "x"))"},
      {"body:zebra NEAR(a b) *", R"({body filenames} : ("body"* "zebra"* "NEAR"* "a" "b"))"},
      {"scope:o123 } : (", R"({body filenames} : ("scope"* "o123"*))"},
      {"café ünïcode", R"({body filenames} : ("café"* "ünïcode"*))"},
      {"é", R"({body filenames} : ("é"))"},
      {"'; --", ""},
      {"a b c d e f g h i j", R"({body filenames} : ("a" "b" "c" "d" "e" "f" "g" "h"))"},
  };
  for (const auto& c : cases) EXPECT_EQ(api::ftsQuery(c.text), c.query) << c.text;
}

TEST_F(ApiTest, SearchFindsTheNewestReadableMatchesPastUnreadableOnes) {
  auto ann = user("ann@example.com"), bob = user("bob@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  auto other = api::createOrganization(*app, "Other", "other", bob);
  api::addOrgMember(*app, org, bob, api::roleIdByName(*app, org, "Member"));
  auto base = "/api/v1/organizations/" + org;
  // Creates a channel through the route as the given owner and returns its id. The member list is
  // empty, so nobody else is put into a private channel.
  auto make = [&](const std::string& orgId, const std::string& owner, const std::string& name,
                  const std::string& type) {
    return call(owner, "POST", "/api/v1/organizations/" + orgId + "/channels",
                {{"name", name}, {"type", type}, {"member_ids", json::array()}})
        .body["id"]
        .get<std::string>();
  };
  auto pub = make(org, ann, "pub", "public");
  auto mine = make(org, bob, "mine", "private");
  auto secret = make(org, ann, "secret", "private");
  // Bob creates this channel in an organisation he set up himself. Its matches therefore test that
  // the search stays inside one organisation, not whether Bob is a member.
  auto elsewhere = make(other, bob, "elsewhere", "public");
  auto post = [&](const std::string& channel, const std::string& author, const std::string& body,
                  const std::string& at) {
    return api::insertMessage(*app, channel, author, body, std::nullopt, std::nullopt, at);
  };
  auto readable1 = post(pub, ann, "quarterly rocket plan", "2026-01-01T00:00:01.000Z");
  auto readable2 = post(mine, bob, "the rocket planning notes", "2026-01-01T00:00:02.000Z");
  // Many newer matches Bob may not read, here and in another organisation.
  for (int i = 0; i < 120; ++i) {
    // The loop adds 240 matches newer than both readable ones, far more than a result page of 50.
    // A search that cut to the limit before checking access would lose the two older messages.
    post(secret, ann, "rocket plan secret " + std::to_string(i), "2026-01-02T00:00:00.000Z");
    post(elsewhere, bob, "rocket plan elsewhere", "2026-01-02T00:00:00.000Z");
  }
  auto newest = post(pub, ann, "Rocket PLANS for friday", "2026-01-03T00:00:00.000Z");

  // The last word works as a prefix and case is ignored, so "pla" finds "plan", "planning" and
  // "PLANS". The result runs from newest to oldest.
  EXPECT_EQ(api::searchMessageIds(app->db, org, bob, "rocket pla"),
            (std::vector<std::string>{newest, readable2, readable1}));
  EXPECT_EQ(api::searchMessageIds(app->db, org, bob, "rocket pla", 2),
            (std::vector<std::string>{newest, readable2}));
  // Ann can read 122 matches, 120 in the secret channel and two in the public one. Without a limit
  // argument the search returns 50.
  EXPECT_EQ(api::searchMessageIds(app->db, org, ann, "rocket plan").size(), 50u);
  // The word "secret" stands only in messages of the private channel Bob is not in, so even its
  // presence stays hidden from him.
  EXPECT_TRUE(api::searchMessageIds(app->db, org, bob, "secret").empty());

  // Leaving a private channel takes its messages out of the person's results.
  ASSERT_EQ(call(bob, "DELETE", base + "/channels/" + mine + "/members/" + bob).status, 204);
  EXPECT_EQ(api::searchMessageIds(app->db, org, bob, "rocket pla"),
            (std::vector<std::string>{newest, readable1}));
  // The route decodes %20 to a space and so runs the same search as above. It answers with whole
  // messages including the channel's name, where searchMessageIds gives bare ids.
  auto answer = call(bob, "GET", base + "/channels/messages/search?q=rocket%20pla");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body.size(), 2u);
  EXPECT_EQ(answer.body[0]["channel_name"], "pub");
}

TEST_F(ApiTest, SearchWalksOnlyTheOrganisationsNewestMatches) {
  auto ann = user("ann@example.com"), bob = user("bob@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  auto other = api::createOrganization(*app, "Other", "other", bob);
  api::addOrgMember(*app, org, bob, api::roleIdByName(*app, org, "Member"));
  auto make = [&](const std::string& orgId, const std::string& owner, const std::string& name,
                  const std::string& type) {
    return call(owner, "POST", "/api/v1/organizations/" + orgId + "/channels",
                {{"name", name}, {"type", type}, {"member_ids", json::array()}})
        .body["id"]
        .get<std::string>();
  };
  auto pub = make(org, ann, "pub", "public");
  auto secret = make(org, ann, "secret", "private");
  auto elsewhere = make(other, bob, "elsewhere", "public");
  // Adds count matching messages in a single transaction. They share one timestamp that is a day
  // newer than the old message, so a walk from the newest backwards meets all of them first.
  auto postMany = [&](const std::string& channel, const std::string& author, int count) {
    db::Transaction tx(app->db);
    for (int i = 0; i < count; ++i)
      api::insertMessage(*app, channel, author, "comet sighting " + std::to_string(i), std::nullopt,
                         std::nullopt, "2026-01-02T00:00:00.000Z");
    tx.commit();
  };
  auto old = api::insertMessage(*app, pub, ann, "the comet, long ago", std::nullopt, std::nullopt,
                                "2026-01-01T00:00:00.000Z");

  // Another organisation's matches, however many and however new, are not walked at all.
  postMany(elsewhere, bob, api::kMaxSearchWalk + 500);
  // The other organisation holds 500 more matches than one walk may cover. If they counted towards
  // the walk, it would end before it reached the old message.
  EXPECT_EQ(api::searchMessageIds(app->db, org, bob, "comet"), std::vector<std::string>{old});
  // The organisation's own scope token is not something a search can find.
  std::string token = "o" + org;
  // The token is the letter o followed by the organisation id without its hyphens. It finds
  // nothing because the query from ftsQuery is limited to the body and filenames columns.
  std::erase(token, '-');
  EXPECT_TRUE(api::searchMessageIds(app->db, org, bob, token).empty());

  // Past that many newer matches Bob may not read, the walk ends: a search costs the same however
  // much is hidden from the searcher.
  postMany(secret, ann, api::kMaxSearchWalk);
  // The secret channel now holds exactly kMaxSearchWalk newer matches, which use up the whole
  // walk. Bob may read the old message, but it comes one place too late, so an empty result here
  // does not mean that no readable match exists.
  EXPECT_TRUE(api::searchMessageIds(app->db, org, bob, "comet").empty());
  // Ann may read the same secret messages, so her walk fills a result of 50 long before its end.
  EXPECT_EQ(api::searchMessageIds(app->db, org, ann, "comet").size(), 50u);
}

TEST_F(ApiTest, SearchFindsMessagesStoredBeforeTheIndexHeldOrganisations) {
  auto ann = user("ann@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  auto chan = call(ann, "POST", "/api/v1/organizations/" + org + "/channels",
                   {{"name", "pub"}, {"type", "public"}, {"member_ids", json::array()}})
                  .body["id"]
                  .get<std::string>();
  // Written before the index is swapped, this message reaches the older index through the INSERT
  // ... SELECT below, which keeps the rowid that ties an index row to its message.
  auto before = api::insertMessage(*app, chan, ann, "nebula before", std::nullopt, std::nullopt,
                                   "2026-01-01T00:00:00.000Z");
  // The index and its insert trigger as a data file of the previous version holds them.
  app->db.exec(R"SQL(
DROP TABLE message_search;
CREATE VIRTUAL TABLE message_search USING fts5 (body, filenames, tokenize = 'unicode61 remove_diacritics 2',
  prefix = '2 3');
INSERT INTO message_search (rowid, body, filenames) SELECT rowid, body, '' FROM messages;
DROP TRIGGER messages_search_insert;
CREATE TRIGGER messages_search_insert AFTER INSERT ON messages BEGIN
  INSERT INTO message_search (rowid, body, filenames) VALUES (new.rowid, new.body, '');
END;
DELETE FROM schema_migrations WHERE module = 'search' AND version = 2;
)SQL");
  // Opens the same data directory again with a new App. The script deleted the record of search
  // version 2, so migrate() takes that step as not yet applied and runs it on the older index.
  app.reset();
  Config c;
  c.dataDir = dir.string();
  app = std::make_unique<App>(c);
  registerModules(*app);
  app->db.migrate();

  auto after = api::insertMessage(*app, chan, ann, "nebula after", std::nullopt, std::nullopt,
                                  "2026-01-02T00:00:00.000Z");
  // With another organisation about, the search is scoped to the organisation: old and new
  // messages alike carry it.
  api::createOrganization(*app, "Other", "other", ann);
  // The older message can only be found here if the migration gave existing index rows their
  // organisation too. The newer one shows that inserts made after it do the same.
  EXPECT_EQ(api::searchMessageIds(app->db, org, ann, "nebula"), (std::vector<std::string>{after, before}));
}

TEST_F(ApiTest, StartingAConversationAgainReusesTheOneWithTheSamePeople) {
  auto ann = user("ann@example.com"), bob = user("bob@example.com"), cat = user("cat@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  for (const auto& id : {bob, cat}) api::addOrgMember(*app, org, id, api::roleIdByName(*app, org, "Member"));
  // Starts a conversation as the given person and returns its id. New and reused conversations
  // both count as success, so the status is only checked to be below 300 and the tests compare ids
  // to tell them apart.
  auto start = [&](const std::string& who, const json& ids) {
    auto answer = call(who, "POST", "/api/v1/organizations/" + org + "/dms", {{"member_ids", ids}});
    EXPECT_LT(answer.status, 300) << answer.body.dump();
    return answer.body["id"].get<std::string>();
  };
  auto dm = start(ann, {bob});
  EXPECT_EQ(start(ann, {bob}), dm);
  EXPECT_EQ(start(bob, {ann}), dm);            // the same two people, started from the other side
  EXPECT_EQ(start(ann, {bob, ann, bob}), dm);  // the user and repeats don't count
  auto group = start(ann, {bob, cat});
  EXPECT_NE(group, dm);
  // Members added in the same millisecond list in the order they were given, so the conversation's
  // label ("Bob, Cat") does not depend on random ids.
  json members = call(ann, "GET", "/api/v1/organizations/" + org + "/channels/" + group + "/members").body;
  // With three members and Bob and Cat in places 1 and 2, place 0 is left for Ann, who started the
  // group.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1]["user_id"], bob);
  EXPECT_EQ(members[2]["user_id"], cat);
  // Cat starts it with the others in another order and still gets the same group, so the match is
  // on the set of people, whoever starts it.
  EXPECT_EQ(start(cat, {bob, ann}), group);
  // Naming only oneself leaves no other person. That is a conversation of its own, kept apart from
  // the one with Bob and reused like the rest.
  auto self = start(ann, {ann});
  EXPECT_NE(self, dm);
  EXPECT_EQ(start(ann, json::array({ann})), self);
  // Someone who left is back in the conversation when it is started again.
  ASSERT_EQ(
      call(bob, "DELETE", "/api/v1/organizations/" + org + "/channels/" + dm + "/members/" + bob).status,
      204);
  // The same id alone would not prove that Bob is back. His own read on the next line does, since
  // the conversation must accept him as a member again.
  EXPECT_EQ(start(ann, {bob}), dm);
  EXPECT_EQ(call(bob, "GET", "/api/v1/organizations/" + org + "/channels/" + dm + "/messages").status, 200);
}

// A stored file goes only once the delete that drops its record has committed: a delete that
// fails (here a trigger refuses it) keeps the file its rows still point to.
TEST_F(ApiTest, RemovesStoredFilesOnlyAfterTheDeleteCommits) {
  auto ann = user("ann@example.com");
  auto org = api::createOrganization(*app, "Org", "org", ann);
  auto base = "/api/v1/organizations/" + org + "/channels";
  std::filesystem::create_directories(dir / "files");
  // Numbers the channels and stored files, so each round of the loop below gets names of its own.
  int n = 0;
  // A channel with one message holding one attachment, stored in the data directory.
  auto attached = [&] {
    auto chan = call(ann, "POST", base, {{"name", "c" + std::to_string(++n)}, {"type", "public"}});
    std::string c = chan.body["id"];
    std::string m = call(ann, "POST", base + "/" + c + "/messages", {{"body", "see file"}}).body["id"];
    std::string a = newId(), name = "stored" + std::to_string(n);
    // The temporary stream is destroyed at the end of this statement, which closes the file with
    // its contents written before the row that points to it is inserted.
    std::ofstream(dir / "files" / name) << "bytes";
    // The attachment row is written directly, without an upload. Its storage_path is relative to
    // the data directory, and the size of 5 is the length of "bytes".
    app->db.run(
        "INSERT INTO attachments (id, message_id, uploader_id, filename, mime_type, size, storage_path, "
        "created_at) VALUES (?, ?, ?, 'f.txt', 'text/plain', 5, ?, ?)",
        a, m, ann, "files/" + name, nowIso());
    return std::tuple{c, m, a, dir / "files" / name};
  };
  // One kind of delete, the table whose row deletion is made to fail, and the path to call. For a
  // channel that table is messages, so the failure comes from removing what the channel contains.
  struct Case {
    const char* what;
    const char* refusingTable;
    std::function<std::string(const std::string& c, const std::string& m, const std::string& a)> path;
  } cases[] = {
      {"message", "messages", [&](auto& c, auto& m, auto&) { return base + "/" + c + "/messages/" + m; }},
      {"attachment", "attachments",
       [&](auto& c, auto& m, auto& a) { return base + "/" + c + "/messages/" + m + "/attachments/" + a; }},
      {"channel", "messages", [&](auto& c, auto&, auto&) { return base + "/" + c; }},
  };
  for (const auto& k : cases) {
    // Each case needs a fresh channel, message and file, because its second delete really removes
    // them.
    auto [c, m, a, file] = attached();
    // RAISE(ABORT) makes the deleting statement fail with an SQL error, which the router turns
    // into the 500 expected below.
    app->db.exec(std::string("CREATE TRIGGER refuse BEFORE DELETE ON ") + k.refusingTable +
                 " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(call(ann, "DELETE", k.path(c, m, a)).status, 500) << k.what;
    EXPECT_TRUE(std::filesystem::exists(file)) << k.what;
    app->db.exec("DROP TRIGGER refuse");
    // The same request succeeds once the trigger is gone. This shows that the failed attempt left
    // the rows in place, and that the file is removed when the delete goes through.
    EXPECT_EQ(call(ann, "DELETE", k.path(c, m, a)).status, 204) << k.what;
    EXPECT_FALSE(std::filesystem::exists(file)) << k.what;
  }
}

}  // namespace
