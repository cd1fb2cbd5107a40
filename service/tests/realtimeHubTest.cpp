/*
 * Drives the realtime hub in memory, with connections that record what they are handed instead of
 * writing to a socket. Tests add connections for users of an organisation, then deliver events or
 * feed in client frames, and look at who received what. Channel membership comes from a fixed
 * function given to the hub. The current time is passed into the calls, so closing idle sockets is
 * tested without waiting.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "realtime/hub.hpp"

using namespace zelto;
using namespace zelto::realtime;
using nlohmann::json;

namespace {

struct FakeConnection : Connection {
  std::vector<json> frames;
  // Keeps the pointers next to the parsed frames, so that a test can tell one shared text from two
  // equal copies.
  std::vector<std::shared_ptr<const std::string>> sent;  // as handed over
  // Stays empty until the hub closes the connection; the reason text is ignored.
  std::optional<std::uint16_t> closedWith;
  void send(std::shared_ptr<const std::string> frame) override {
    frames.push_back(json::parse(*frame));
    sent.push_back(frame);
  }
  void close(std::uint16_t code, std::string_view) override { closedWith = code; }
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(f["type"]);
    return out;
  }
};

// Organisation "o" with channel "general" (ann, bob, cat) and "secret" (ann, bob).
struct HubTest : ::testing::Test {
  // The hub asks this function who belongs to a channel. An unknown organisation or channel has no
  // members, so nobody is reached through it.
  Hub hub{[](const std::string& org, const std::string& channel) -> std::vector<std::string> {
    if (org != "o") return {};
    if (channel == "general") return {"ann", "bob", "cat"};
    if (channel == "secret") return {"ann", "bob"};
    return {};
  }};
  // All connections are added at this one moment, and later times are given as offsets from it.
  Hub::Clock::time_point t0 = Hub::Clock::now();
  std::vector<std::shared_ptr<FakeConnection>> all;
  // Connects a user; the presence announcements of set-up are forgotten.
  std::shared_ptr<FakeConnection> connect(const std::string& user, const std::string& org = "o") {
    auto c = std::make_shared<FakeConnection>();
    hub.add(c, org, user, t0);
    all.push_back(c);
    // Clears every connection and not just the new one, because those already open are told that
    // the newcomer is online.
    for (auto& x : all) {
      x->frames.clear();
      x->sent.clear();
    }
    return c;
  }
};

}  // namespace

TEST_F(HubTest, ChannelEventsReachOnlyMembersWithTheChannelInTheEnvelope) {
  auto ann = connect("ann"), bob = connect("bob"), cat = connect("cat"), other = connect("ann", "p");
  hub.deliver(makeEvent("o", "message.created", "secret", {{"id", "m1"}}));
  EXPECT_EQ(ann->frames.size(), 1u);
  EXPECT_EQ(bob->frames.size(), 1u);
  // Cat is in the same organisation but not in the channel.
  EXPECT_TRUE(cat->frames.empty());
  EXPECT_TRUE(other->frames.empty());  // the same user in another organisation
  // Compares the whole frame, so an extra field in the envelope would fail as well.
  EXPECT_EQ(ann->frames[0],
            (json{{"type", "message.created"}, {"channel_id", "secret"}, {"data", {{"id", "m1"}}}}));
}

// One serialisation for everyone who shares the payload; an own copy only for who needs one.
TEST_F(HubTest, PerRecipientPayloadsAndExplicitRecipients) {
  auto ann = connect("ann"), bob = connect("bob"), cat = connect("cat"), cat2 = connect("cat");
  auto perUser = makeEvent("o", "reaction.added", "general", {{"reacted_by_me", false}});
  // Returning nullopt means that the user gets the common payload; only ann gets a text of her
  // own.
  perUser.dataTextFor = [](const std::string& u) -> std::optional<std::string> {
    if (u != "ann") return std::nullopt;
    return R"({"reacted_by_me":true})";
  };
  hub.deliver(perUser);
  EXPECT_EQ(ann->frames.at(0)["data"]["reacted_by_me"], true);
  EXPECT_EQ(bob->frames.at(0)["data"]["reacted_by_me"], false);
  // This compares pointers, not text: bob and both of cat's sockets must hold the very same string
  // object.
  EXPECT_EQ(bob->sent.at(0), cat->sent.at(0));
  EXPECT_EQ(cat->sent.at(0), cat2->sent.at(0));
  auto toBob = makeEvent("o", "code_session.updated", "", json::object());
  // With no channel given, the listed users are the recipients: bob's count goes to 2 while ann
  // and cat stay at 1.
  toBob.userIds = {"bob"};
  hub.deliver(toBob);
  EXPECT_EQ(ann->frames.size(), 1u);
  EXPECT_EQ(bob->frames.size(), 2u);
  EXPECT_EQ(cat->frames.size(), 1u);
}

TEST_F(HubTest, PresenceOnFirstOpenAndLastClose) {
  auto ann = connect("ann");
  // Bob's sockets are added directly, since connect() would wipe the announcements that ann is to
  // receive.
  auto bob1 = std::make_shared<FakeConnection>();
  hub.add(bob1, "o", "bob", t0);
  auto bob2 = std::make_shared<FakeConnection>();
  hub.add(bob2, "o", "bob", t0);
  // Two sockets for bob, but one announcement: only the first makes him appear.
  EXPECT_EQ(ann->types(), (std::vector<std::string>{"presence.online"}));
  EXPECT_EQ(ann->frames[0]["data"]["user_id"], "bob");
  EXPECT_EQ(hub.onlineUsers("o"), (std::vector<std::string>{"ann", "bob"}));

  hub.remove(bob1.get());
  EXPECT_EQ(ann->frames.size(), 1u);  // bob still has a socket
  hub.remove(bob2.get());
  EXPECT_EQ(ann->types(), (std::vector<std::string>{"presence.online", "presence.offline"}));
  EXPECT_EQ(hub.onlineUsers("o"), (std::vector<std::string>{"ann"}));
  hub.remove(bob2.get());  // twice is harmless
  EXPECT_EQ(ann->frames.size(), 2u);
}

TEST_F(HubTest, TypingIsRelayedToOtherMembersOnly) {
  auto ann = connect("ann"), ann2 = connect("ann"), bob = connect("bob"), cat = connect("cat");
  // Ann's second socket is left out too, since the sender is excluded as a user and not as one
  // connection.
  hub.receive(ann.get(), R"({"type":"typing","channel_id":"secret","thread_id":"m9"})", t0);
  EXPECT_TRUE(ann->frames.empty());
  EXPECT_TRUE(ann2->frames.empty());
  EXPECT_TRUE(cat->frames.empty());
  ASSERT_EQ(bob->frames.size(), 1u);
  // The frame sent in holds no user id; the hub fills in the user the socket was added for, so a
  // client does not choose whose typing is shown.
  EXPECT_EQ(bob->frames[0], (json{{"type", "typing"},
                                  {"channel_id", "secret"},
                                  {"data", {{"user_id", "ann"}, {"thread_id", "m9"}}}}));

  // A non-member's typing is dropped; so is everything malformed.
  for (const char* frame : {R"({"type":"typing","channel_id":"secret"})", "not json", "[]", R"({"type":5})",
                            R"({"type":"typing"})", R"({"type":"typing","channel_id":7})",
                            R"({"type":"typing","channel_id":"general","thread_id":""})",
                            R"({"type":"message.created","channel_id":"general"})"}) {
    // Cat may type in "general", so the frames naming that channel are dropped for their content:
    // an empty thread_id, or a type that clients may not send.
    hub.receive(cat.get(), frame, t0);
  }
  // Bob and ann are members of both channels, so a frame relayed by mistake would show up with
  // them.
  EXPECT_EQ(bob->frames.size(), 1u);
  EXPECT_TRUE(ann->frames.empty());
}

TEST_F(HubTest, IdleSocketsAreClosedAndAnyFrameKeepsOneAlive) {
  auto ann = connect("ann"), bob = connect("bob");
  // Bob's ping at 60 seconds restarts his idle time. At 91 seconds ann has been silent for 91 and
  // bob for 31, so only ann is closed; at 89 neither is.
  hub.receive(bob.get(), R"({"type":"presence.ping"})", t0 + std::chrono::seconds(60));
  EXPECT_EQ(hub.closeIdle(t0 + std::chrono::seconds(89)), 0u);
  EXPECT_EQ(hub.closeIdle(t0 + std::chrono::seconds(91)), 1u);
  EXPECT_TRUE(ann->closedWith.has_value());
  EXPECT_FALSE(bob->closedWith.has_value());
  // Closing an idle socket also takes the user offline and announces it, without a separate call
  // to remove().
  EXPECT_EQ(bob->types(), (std::vector<std::string>{"presence.offline"}));
  EXPECT_EQ(hub.onlineUsers("o"), (std::vector<std::string>{"bob"}));
}
