// --seed demo: a workspace to explore on a fresh data directory — people with names and avatars,
// public and private channels with a few hundred messages over the past days, threads,
// reactions, pins, mentions, direct messages and a slate.
#include "seed/demo.hpp"

#include <iostream>

#include "api/common.hpp"
#include "core/app.hpp"
#include "core/crypto.hpp"

namespace zelto {

namespace {

// Pointers to string literals, so nothing is owned. The two colours are the start and end of the
// avatar's gradient.
struct Person {
  const char* name;
  const char* email;
  const char* title;
  const char* colorA;
  const char* colorB;
};

// Positions matter: the index is the avatar's number and the index into `users` in `seedDemo`,
// which refers to people by number. A seventh person also needs a wider digit range in the avatar
// route and a longer member list for public channels.
const Person kPeople[] = {
    {"Ava Chen", "ava@example.com", "Engineering Manager", "#6366f1", "#a855f7"},
    {"Ben Okafor", "ben@example.com", "Backend Engineer", "#0ea5e9", "#22c55e"},
    {"Chloé Martin", "chloe@example.com", "Product Designer", "#f97316", "#ec4899"},
    {"Diego Alvarez", "diego@example.com", "Frontend Engineer", "#14b8a6", "#3b82f6"},
    {"Emma Schmidt", "emma@example.com", "Product Manager", "#eab308", "#ef4444"},
    {"Farah Haddad", "farah@example.com", "Support Lead", "#8b5cf6", "#06b6d4"},
};

// Taken in order and started again at the end: the 40 lines fill 320 messages in eight rounds.
// Each message lands in a randomly drawn channel, so a question and its answer here may end up in
// different ones.
const char* const kLines[] = {
    "Morning all! Standup in 10 minutes.",
    "Pushed the migration, DB's on the new schema.",
    "Nice — kicking off the chat module rollout now.",
    "Can someone review my PR for the **search indexer**? It's small, promise.",
    "Looking at it now.",
    "The staging deploy is green ✅",
    "I moved the retro to Thursday so more people can make it.",
    "Here's the plan for next sprint:\n\n1. Threads polish\n2. Offline outbox\n3. Notification settings",
    "Does anyone know why the `build` job takes 12 minutes now?",
    "Probably the new integration tests — I'll cache the deps.",
    "Lunch at the ramen place?",
    "Count me in 🍜",
    "Updated the onboarding copy in Figma, feedback welcome.",
    "Love the new empty states!",
    "Heads up: the API will be read-only for ~5 minutes at 18:00 UTC.",
    "Customer asked whether we support SSO — pointing them to the docs.",
    "Found the flaky test: it depended on the clock. Fixed in main.",
    "Great catch 👏",
    "Reminder: please fill in the team survey by Friday.",
    "We hit 1,000 workspaces this week 🎉",
    "Pairing session on the realtime reconnect logic at 3pm, anyone welcome.",
    "Let's keep the sidebar order by activity, it feels more natural.",
    "I'll write up the decision in the docs folder.",
    "Release notes draft is in the shared doc.",
    "Typing indicators now expire after 4 seconds, much less jumpy.",
    "Quick poll: dark mode by default on desktop? 👍 / 👎",
    "Shipping the emoji picker today.",
    "What's the status of the invite flow?",
    "Invites work end to end now, including the copy-link button.",
    "The dock badge counts muted channels out now.",
    "Coffee chat anyone? ☕",
    "Design review moved to 2pm.",
    "Reproduced the bug: unread counts didn't reset after marking read. Fix incoming.",
    "I think we should page messages 50 at a time.",
    "Agreed, 50 is plenty.",
    "Just merged the attachment previews 🖼️",
    "Has anyone tried the new slate editor? Collaborative editing is slick.",
    "Yes! Cursors for everyone.",
    "Friendly reminder to update your status when you're out.",
    "Out tomorrow, back Monday 🌴",
};

// Drawn at random for thread replies, so each has to make sense under any message.
const char* const kReplies[] = {
    "Thanks!",
    "On it.",
    "Good point.",
    "+1",
    "Let me check and get back to you.",
    "Done ✅",
    "Makes sense to me.",
    "Could we do it tomorrow instead?",
    "Nice work!",
    "I'll take this one.",
};

const char* const kEmoji[] = {"👍", "🎉", "❤️", "😂", "🚀", "👀", "✅"};

// A small deterministic generator so that every demo looks the same.
struct Rng {
  // Must not be zero: shifts and exclusive-ors of zero give zero, and the generator would stay
  // there.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Keeps bits 16 to 47 of the state and drops the lowest 16.
    return static_cast<std::uint32_t>(state >> 16);
  }
  // Gives 0 to n - 1, so `n` must be positive. A draw of 100 with n = 14 gives 100 % 14 = 2; a
  // test such as `below(14) == 0` holds about once in 14 draws.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

// The strings go into the markup unescaped, so they must hold no markup characters; the caller
// passes initials and colours from `kPeople`.
std::string avatarSvg(const std::string& initials, const std::string& a, const std::string& b) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">"
         "<defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"><stop offset=\"0\" "
         "stop-color=\"" +
         a + "\"/><stop offset=\"1\" stop-color=\"" + b +
         "\"/></linearGradient></defs><rect width=\"128\" height=\"128\" fill=\"url(#g)\"/>"
         "<text x=\"64\" y=\"64\" dy=\"0.35em\" text-anchor=\"middle\" font-family=\"sans-serif\" "
         "font-size=\"52\" "
         "font-weight=\"600\" fill=\"#fff\">" +
         initials + "</text></svg>";
}

// Takes the first byte after the start and after each run of spaces: "Ava Chen" gives "AC". It
// works on bytes, so each word has to begin with an ASCII letter; the é inside "Chloé" does no
// harm.
std::string initialsOf(const std::string& name) {
  std::string out;
  bool start = true;
  for (char c : name) {
    if (c == ' ')
      start = true;
    else if (start) {
      out.push_back(c);
      start = false;
    }
  }
  return out;
}

}  // namespace

void registerDemoAssets(App& app) {
  // Demo avatars: generated pictures, served without a token like every image reference.
  app.router.get("/api/v1/demo/avatars/{index}", [](http::Request& req, http::Response& res) {
    auto name = req.param("index");
    // Accepts "0.svg" to "5.svg". The length is tested first, so the later checks can rely on five
    // characters; "12.svg" has six and gets a 404.
    if (name.size() != 5 || name.substr(1) != ".svg" || name[0] < '0' || name[0] > '5')
      return res.error(404, "Not found.");
    // Turns the digit into an index: '3' - '0' is 3, Diego. The check above keeps it within the
    // table.
    const auto& p = kPeople[name[0] - '0'];
    res.contentType = "image/svg+xml";
    res.body = avatarSvg(initialsOf(p.name), p.colorA, p.colorB);
    // 86400 seconds, one day.
    res.addHeader("Cache-Control", "public, max-age=86400");
    res.addHeader("X-Content-Type-Options", "nosniff");
  });
}

// Fills the database in a single transaction, and just when it has no users. A failure on the way
// therefore leaves no users behind, and the next call can start over. The steps build on each
// other: users, organisation, channels, messages, then the pins, notification and slate that refer
// to them by id.
void seedDemo(App& app) {
  if (app.db.exists("SELECT 1 FROM users")) return;
  using api::json;
  // Later choices depend on how many draws came before, so adding or removing one changes the rest
  // of the demo.
  Rng rng;
  db::Transaction tx(app.db);

  std::vector<std::string> users;
  for (std::size_t i = 0; i < std::size(kPeople); ++i) {
    auto id = api::createUser(app, kPeople[i].email, std::string(kPeople[i].name));
    // The number in the path is the index in `kPeople`, which `registerDemoAssets` uses to draw
    // the picture.
    app.db.run("UPDATE users SET title = ?, image = ? WHERE id = ?", kPeople[i].title,
               "/api/v1/demo/avatars/" + std::to_string(i) + ".svg", id);
    users.push_back(id);
  }
  auto orgId = api::createOrganization(app, "Acme Inc.", "acme", users[0]);
  auto adminRole = api::roleIdByName(app, orgId, "Admin");
  auto memberRole = api::roleIdByName(app, orgId, "Member");
  for (std::size_t i = 1; i < users.size(); ++i)
    api::addOrgMember(app, orgId, users[i], i == 1 ? adminRole : memberRole);

  // The history ends about an hour ago: the gaps come from their own generator so their sum is known.
  Rng gapRng;
  // Another starting state, so that the gaps do not repeat the sequence that picks channels and
  // authors.
  gapRng.state = 0x9E3779B97F4A7C15ULL;
  std::vector<std::int64_t> gaps;
  std::int64_t total = 0;
  for (int n = 0; n < 320; ++n) {
    // Each gap is 3 to 42 minutes in milliseconds, 22.5 on average, so 320 of them come to about
    // 7200 minutes or five days.
    gaps.push_back(60 * 1000LL * (3 + gapRng.below(40)));
    total += gaps.back();
  }
  // Counting back by the sum of the gaps puts the last of the 320 messages exactly one hour before
  // now.
  auto start = nowMillis() - total - 3600 * 1000LL;
  // Creates a channel and its memberships, dated an hour before `start` so that everyone has
  // joined before the first message. Returns the id with the member indexes, from which authors
  // are drawn later. Person 0 is the creator and gets the owner role, so a private list should
  // include 0.
  auto channel = [&](const char* name, const char* type, const char* topic,
                     std::vector<std::size_t> members) {
    auto id = newId();
    app.db.run(
        "INSERT INTO channels (id, organization_id, name, type, topic, created_by, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, orgId, name, type, topic, users[0], isoFromMillis(start - 3600 * 1000));
    // Public channels get everybody, whatever list was passed. The conversion to `std::string`
    // compares the text; two `const char*` would compare addresses.
    if (std::string(type) == "public") members = {0, 1, 2, 3, 4, 5};
    for (auto i : members)
      app.db.run(
          "INSERT INTO channel_members (id, channel_id, user_id, role, joined_at) VALUES (?, ?, ?, ?, ?)",
          newId(), id, users[i], i == 0 ? "owner" : "member", isoFromMillis(start - 3600 * 1000));
    return std::make_pair(id, members);
  };
  // Creates a direct conversation: two members make a "dm", more a "group_dm". It has no name but
  // a key made from its members.
  auto dm = [&](std::vector<std::size_t> members) {
    std::vector<std::string> ids;
    for (auto i : members) ids.push_back(users[i]);
    // Sorting makes the key independent of the order given: ids "b" and "a" give "a,b" either way.
    // `members` itself stays unsorted, so its first entry remains the creator.
    std::sort(ids.begin(), ids.end());
    std::string key;
    for (const auto& id : ids) key += (key.empty() ? "" : ",") + id;
    auto id = newId();
    app.db.run(
        "INSERT INTO channels (id, organization_id, type, dm_key, created_by, created_at) VALUES (?, ?, ?, "
        "?, ?, ?)",
        id, orgId, members.size() == 2 ? "dm" : "group_dm", key, users[members[0]],
        isoFromMillis(start - 3600 * 1000));
    for (auto i : members)
      app.db.run(
          "INSERT INTO channel_members (id, channel_id, user_id, role, joined_at) VALUES (?, ?, ?, 'member', "
          "?)",
          newId(), id, users[i], isoFromMillis(start - 3600 * 1000));
    return std::make_pair(id, members);
  };

  // The order counts: index 1, engineering, is used below for the admin, the mention and the
  // slate. The eight conversations are equally likely to be drawn, about 40 messages each.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> channels = {
      channel("general", "public", "Company-wide announcements and chatter", {}),
      channel("engineering", "public", "Builds, reviews and releases", {}),
      channel("random", "public", "Anything goes", {}),
      channel("launch", "private", "Launch planning — keep it quiet for now", {0, 1, 2, 4}),
      channel("leadership", "private", "Leads only", {0, 1, 4}),
      dm({0, 1}),
      dm({0, 2}),
      dm({0, 1, 3}),
  };
  // The `channel` helper hands out just owner and member, so Ben's admin role is set afterwards.
  app.db.run("UPDATE channel_members SET role = 'admin' WHERE channel_id = ? AND user_id = ?",
             channels[1].first, users[1]);

  // Spread ~320 messages over six days, in working hours, a few minutes apart.
  std::vector<std::pair<std::string, std::string>> topLevel;  // (message id, channel id)
  auto t = start;
  int line = 0;
  for (int n = 0; n < 320; ++n) {
    // The gap is added before the message, so the first one comes at `start` plus `gaps[0]` and
    // the last at `start` plus `total`.
    t += gaps[static_cast<std::size_t>(n)];
    auto& [channelId, members] =
        channels[static_cast<std::size_t>(rng.below(static_cast<int>(channels.size())))];
    // Drawn from the channel's own members, so nobody posts in a conversation they are not in. The
    // draw gives a position in `members`, whose value is the index into `users`.
    auto author = members[static_cast<std::size_t>(rng.below(static_cast<int>(members.size())))];
    std::string body = kLines[line++ % std::size(kLines)];
    // About one message in 14 begins with a mention, written as the user's id in "@{...}". The
    // person may be the author.
    if (rng.below(14) == 0)
      body = "@{" + users[members[static_cast<std::size_t>(rng.below(static_cast<int>(members.size())))]] +
             "} " + body;
    auto id =
        api::insertMessage(app, channelId, users[author], body, std::nullopt, std::nullopt, isoFromMillis(t));
    // Replies are not recorded, so an index here is the number of the message in the run; the pins
    // below use that.
    topLevel.emplace_back(id, channelId);
    // Threads on some messages.
    if (rng.below(9) == 0) {
      // Replies have their own clock, so `t` is not moved. One to four of them follow, each 1 to 5
      // minutes after the one before, so the last is at most 20 minutes after the first message
      // and still in the past.
      auto rt = t;
      int replies = 1 + rng.below(4);
      for (int k = 0; k < replies; ++k) {
        rt += 60 * 1000LL * (1 + rng.below(5));
        auto who = members[static_cast<std::size_t>(rng.below(static_cast<int>(members.size())))];
        api::insertMessage(app, channelId, users[who],
                           kReplies[rng.below(static_cast<int>(std::size(kReplies)))], id, std::nullopt,
                           isoFromMillis(rt));
      }
    }
    // Reactions on some messages.
    if (rng.below(4) == 0) {
      // Up to three reactions, 30 seconds after the message. The same person and emoji can be
      // drawn twice; with OR IGNORE, a row that breaks a uniqueness constraint is skipped and does
      // not fail the whole seeding.
      int count = 1 + rng.below(3);
      for (int k = 0; k < count; ++k)
        app.db.run(
            "INSERT OR IGNORE INTO reactions (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)",
            id, users[members[static_cast<std::size_t>(rng.below(static_cast<int>(members.size())))]],
            kEmoji[rng.below(static_cast<int>(std::size(kEmoji)))], isoFromMillis(t + 30000));
    }
  }
  // A few pins, and one mention of Ava that she has not read yet (with its notification).
  for (std::size_t k : {3ul, 40ul, 120ul})
    app.db.run("UPDATE messages SET is_pinned = 1, pinned_at = ?, pinned_by = ? WHERE id = ?",
               isoFromMillis(t), users[1], topLevel[k].first);
  // One minute after the last message of the run, so this mention is the newest one in the
  // channel.
  t += 60 * 1000;
  auto mention =
      api::insertMessage(app, channels[1].first, users[3],
                         "@{" + users[0] + "} could you take a look at the release checklist before Friday?",
                         std::nullopt, std::nullopt, isoFromMillis(t));
  // Title and body are written out by hand: they must match the sender `users[3]`, the channel and
  // the message above, with the name "@Ava Chen" in place of the id.
  app.db.run(
      "INSERT INTO notifications (id, user_id, organization_id, kind, title, body, channel_id, message_id,"
      " created_at) VALUES (?, ?, ?, 'mention', ?, ?, ?, ?, ?)",
      newId(), users[0], orgId, "Diego Alvarez mentioned you in #engineering",
      "@Ava Chen could you take a look at the release checklist before Friday?", channels[1].first, mention,
      isoFromMillis(t));

  // Everyone has read everything up to a little while ago, so a few channels show unread messages.
  auto readUpTo = isoFromMillis(t - 90 * 60 * 1000LL);
  // `t` is now one minute past the last of the 320 messages. As gaps are at most 42 minutes, at
  // least three of those, 1, 43 and 85 minutes back at the furthest, fall inside the 90 and stay
  // unread. There is no WHERE because the rows come from this seeding.
  app.db.run("UPDATE channel_members SET last_read_at = ?", readUpTo);

  // A slate in #engineering, with its card message.
  auto slateId = newId();
  t += 60 * 1000;
  // Slate and card refer to each other: the slate is stored first without a card, the message then
  // carries the slate's id in its text, and the update below stores the message's id in the slate.
  app.db.run(
      "INSERT INTO code_sessions (id, channel_id, title, language, created_by, created_at, last_active_at)"
      " VALUES (?, ?, 'Release checklist', 'markdown', ?, ?, ?)",
      slateId, channels[1].first, users[1], isoFromMillis(t), isoFromMillis(t));
  auto card = api::insertMessage(app, channels[1].first, users[1], "[code-session:" + slateId + "]",
                                 std::nullopt, std::nullopt, isoFromMillis(t));
  app.db.run("UPDATE code_sessions SET card_message_id = ? WHERE id = ?", card, slateId);
  // Farah, index 5, so that one person shows a status.
  app.db.run("INSERT INTO presence_statuses (user_id, emoji, status_text, updated_at) VALUES (?, '🌴', ?, ?)",
             users[5], "Out tomorrow, back Monday", isoFromMillis(t));
  // Before the output, so the sign-in hint appears once the data is really stored.
  tx.commit();
  std::cout
      << "demo workspace \"Acme Inc.\" created; sign in as ava@example.com (or ben@, chloe@, diego@, emma@, "
         "farah@example.com) with the code from the dev mailbox"
      << std::endl;
}

}  // namespace zelto
