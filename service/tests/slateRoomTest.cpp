#include <gtest/gtest.h>

#include "slates/slateRoom.hpp"
#include "yjs/protocol.hpp"

using namespace zelto;
using namespace zelto::slates;

namespace {

struct MemoryStore : DocumentStore {
  std::vector<yjs::Bytes>* rows;
  explicit MemoryStore(std::vector<yjs::Bytes>* r) : rows(r) {}
  std::vector<yjs::Bytes> load() override { return *rows; }
  void append(const yjs::Bytes& u) override { rows->push_back(u); }
  void replace(const yjs::Bytes& s) override { *rows = {s}; }
};

struct FakePeer : Peer {
  std::vector<yjs::Message> received;
  void send(std::shared_ptr<const std::string> f) override {
    received.push_back(*yjs::parseMessage({reinterpret_cast<const std::uint8_t*>(f->data()), f->size()}));
  }
};

// One client's insert of `text` at the start of the root text "content".
yjs::Bytes insert(std::uint64_t client, std::uint64_t clock, const std::string& text) {
  yjs::Writer w;
  w.writeVarUint(1);
  w.writeVarUint(1);
  w.writeVarUint(client);
  w.writeVarUint(clock);
  w.writeUint8(4);  // string content, no origins: parent named below
  w.writeVarUint(1);
  w.writeVarString("content");
  w.writeVarString(text);
  w.writeVarUint(0);  // no deletions
  return w.take();
}

std::string asFrame(const yjs::Bytes& b) { return {b.begin(), b.end()}; }

}  // namespace

TEST(SlateRoom, GreetsWithStepOneAndAnswersStepOneWithWhatThePeerLacks) {
  std::vector<yjs::Bytes> rows{insert(7, 0, "stored")};
  SlateRoom room(std::make_unique<MemoryStore>(&rows));
  auto peer = std::make_shared<FakePeer>();
  room.join(peer, "ann");
  ASSERT_EQ(peer->received.size(), 1u);
  EXPECT_EQ(peer->received[0].sync.step, yjs::SyncStep::Step1);
  EXPECT_EQ(yjs::decodeStateVector(peer->received[0].sync.payload), (yjs::StateVector{{7, 6}}));

  room.receive(peer.get(), asFrame(yjs::encodeSyncStep1(yjs::encodeStateVector({}))));
  ASSERT_EQ(peer->received.size(), 2u);
  EXPECT_EQ(peer->received[1].sync.step, yjs::SyncStep::Step2);
  EXPECT_EQ(yjs::decodeUpdate(peer->received[1].sync.payload).structs.at(0).content.text, u"stored");
  // A peer that has everything gets an update with nothing in it.
  room.receive(peer.get(), asFrame(yjs::encodeSyncStep1(yjs::encodeStateVector({{7, 6}}))));
  EXPECT_TRUE(yjs::decodeUpdate(peer->received[2].sync.payload).structs.empty());
}

TEST(SlateRoom, RelaysNewEditsAndKeepsStorageBoundedAcrossReconnects) {
  std::vector<yjs::Bytes> rows;
  SlateRoom room(std::make_unique<MemoryStore>(&rows));
  auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
  room.join(a, "ann");
  room.join(b, "bob");
  EXPECT_TRUE(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(insert(1, 0, "hello")))));
  EXPECT_EQ(b->received.back().sync.step, yjs::SyncStep::Update);
  EXPECT_EQ(a->received.size(), 1u);  // not echoed to its sender

  // Every reconnect resends the whole document in step 2: nothing new, nothing stored.
  for (int i = 0; i < 200; ++i) {
    auto again = std::make_shared<FakePeer>();
    room.join(again, "bob");
    EXPECT_FALSE(room.receive(again.get(), asFrame(yjs::encodeSyncStep2(room.state()))));
    room.leave(again.get());
  }
  EXPECT_EQ(rows.size(), 1u);

  // Many real edits are merged once in a while.
  for (std::uint64_t i = 0; i < 200; ++i)
    room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(insert(2, i, "x"))));
  EXPECT_LE(rows.size(), SlateRoom::kCompactAfter + 1);
  room.compact();
  EXPECT_EQ(rows.size(), 1u);
  SlateRoom reopened(std::make_unique<MemoryStore>(&rows));
  EXPECT_EQ(yjs::decodeStateVector(yjs::stateVectorFromUpdate(reopened.state())),
            (yjs::StateVector{{1, 5}, {2, 200}}));
}

TEST(SlateRoom, AwarenessBelongsToTheSocketThatIntroducedItAndLeavesWithIt) {
  std::vector<yjs::Bytes> rows;
  SlateRoom room(std::make_unique<MemoryStore>(&rows));
  auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
  room.join(a, "ann");
  room.join(b, "bob");
  room.receive(a.get(), asFrame(yjs::encodeAwareness({{11, 1, R"({"cursor":1})"}})));
  ASSERT_EQ(b->received.back().type, yjs::MessageType::Awareness);
  // b cannot remove or overwrite a's client.
  const auto before = a->received.size();
  room.receive(b.get(), asFrame(yjs::encodeAwareness({{11, 5, "null"}})));
  EXPECT_EQ(a->received.size(), before);

  auto late = std::make_shared<FakePeer>();
  room.join(late, "bob");
  EXPECT_EQ(late->received.back().awareness.at(0).clientId, 11u);

  room.leave(a.get());
  const auto& removal = b->received.back().awareness.at(0);
  EXPECT_EQ(removal.clientId, 11u);
  EXPECT_EQ(removal.clock, 2u);
  EXPECT_EQ(removal.state, "null");
}

TEST(SlateRoom, IgnoresMalformedFrames) {
  std::vector<yjs::Bytes> rows;
  SlateRoom room(std::make_unique<MemoryStore>(&rows));
  auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
  room.join(a, "ann");
  room.join(b, "bob");
  for (std::string frame :
       {std::string(""), std::string("\x00\x02\x05\x01", 4), std::string("\x00\x07\x00", 3),
        std::string("\x01\x03\x01\x01", 4), std::string("\x05\x00", 2)}) {
    EXPECT_FALSE(room.receive(a.get(), frame));
  }
  EXPECT_EQ(b->received.size(), 1u);  // only its greeting
  EXPECT_TRUE(rows.empty());
}
