#include <gtest/gtest.h>

#include <optional>

#include "slates/slateRoom.hpp"
#include "yjs/protocol.hpp"

using namespace zelto;
using namespace zelto::slates;

namespace {

struct MemoryStore : DocumentStore {
  std::vector<yjs::Bytes>* rows;
  bool* failing = nullptr;  // while true, writes fail like a full disk
  explicit MemoryStore(std::vector<yjs::Bytes>* r, bool* f = nullptr) : rows(r), failing(f) {}
  std::vector<yjs::Bytes> load() override { return *rows; }
  void append(const yjs::Bytes& u) override {
    if (failing && *failing) throw std::runtime_error("disk full");
    rows->push_back(u);
  }
  void replace(const yjs::Bytes& s) override {
    if (failing && *failing) throw std::runtime_error("disk full");
    *rows = {s};
  }
};

struct FakePeer : Peer {
  std::vector<yjs::Message> received;
  std::optional<std::uint16_t> closedWith;
  void send(std::shared_ptr<const std::string> f) override {
    received.push_back(*yjs::parseMessage({reinterpret_cast<const std::uint8_t*>(f->data()), f->size()}));
  }
  void close(std::uint16_t code, std::string_view) override { closedWith = code; }
};

// Disjoint one-long deletions of client 9 at clocks first*2, (first+1)*2, ... (count of them),
// with an insert of client 10 when `withInsert`.
yjs::Bytes deletions(std::size_t count, std::size_t first = 0, bool withInsert = false) {
  yjs::Writer w;
  if (withInsert) {
    w.writeVarUint(1);
    w.writeVarUint(1);
    w.writeVarUint(10);
    w.writeVarUint(0);
    w.writeUint8(4);
    w.writeVarUint(1);
    w.writeVarString("content");
    w.writeVarString("offline");
  } else {
    w.writeVarUint(0);
  }
  w.writeVarUint(1);
  w.writeVarUint(9);
  w.writeVarUint(count);
  for (std::size_t i = first; i < first + count; ++i) {
    w.writeVarUint(i * 2);
    w.writeVarUint(1);
  }
  return w.take();
}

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

  // After an edit, newcomers are greeted with and sent the document as it is now (the frames kept
  // for newcomers follow the document).
  EXPECT_TRUE(room.receive(peer.get(), asFrame(yjs::encodeSyncUpdate(insert(8, 0, "new")))));
  for (int i = 0; i < 2; ++i) {
    auto newcomer = std::make_shared<FakePeer>();
    room.join(newcomer, "bob");
    EXPECT_EQ(yjs::decodeStateVector(newcomer->received[0].sync.payload), (yjs::StateVector{{7, 6}, {8, 3}}));
    room.receive(newcomer.get(), asFrame(yjs::encodeSyncStep1(yjs::encodeStateVector({{8, 0}}))));
    EXPECT_EQ(yjs::decodeUpdate(newcomer->received[1].sync.payload).structs.size(), 2u) << i;
  }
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

  // One socket speaks for a handful of clients at most.
  std::vector<yjs::AwarenessEntry> crowd;
  for (std::uint64_t id = 100; id < 200; ++id) crowd.push_back({id, 1, "{}"});
  room.receive(a.get(), asFrame(yjs::encodeAwareness(crowd)));
  EXPECT_EQ(b->received.back().awareness.size(), SlateRoom::kAwarenessClientsPerPeer - 1);

  room.leave(a.get());
  const auto& removal = b->received.back().awareness.at(0);
  EXPECT_EQ(removal.clientId, 11u);
  // The clock it last had: the client's next state (clock 2) must be news to b when it returns.
  EXPECT_EQ(removal.clock, 1u);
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

// Updates that would cost the service dearly are refused whole, before anything is kept.
TEST(SlateRoom, RefusesUpdatesBeyondItsLimits) {
  auto gcRun = [](std::size_t structs) {  // one client's run of garbage-collected structs
    yjs::Writer w;
    w.writeVarUint(1);
    w.writeVarUint(structs);
    w.writeVarUint(9);
    w.writeVarUint(0);
    for (std::size_t i = 0; i < structs; ++i) {
      w.writeUint8(0);
      w.writeVarUint(1);
    }
    w.writeVarUint(0);
    return w.take();
  };
  const auto structs = SlateRoom::kUpdateLimits.maxStructs;
  const auto ranges = SlateRoom::kMaxNewDeleteRanges;
  struct Case {
    const char* what;
    yjs::Bytes update;
    bool accepted;
  } cases[] = {{"structs at the limit", gcRun(structs), true},
               {"one struct more", gcRun(structs + 1), false},
               {"new deletions at the limit", deletions(ranges), true},
               {"one new deletion more", deletions(ranges + 1), false}};
  for (const auto& c : cases) {
    std::vector<yjs::Bytes> rows;
    SlateRoom room(std::make_unique<MemoryStore>(&rows));
    auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
    room.join(a, "ann");
    room.join(b, "bob");
    EXPECT_EQ(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(c.update))), c.accepted) << c.what;
    EXPECT_EQ(rows.size(), c.accepted ? 1u : 0u) << c.what;
    EXPECT_EQ(b->received.size(), c.accepted ? 2u : 1u) << c.what;
  }
}

// A client's sync step 2 carries every deletion of the document's history: a long history must
// not make its news (here an offline insert) count as too many deletions.
TEST(SlateRoom, CountsOnlyDeletionsItDoesNotKnowYet) {
  const std::size_t half = SlateRoom::kMaxNewDeleteRanges / 2 + 10;
  std::vector<yjs::Bytes> rows;
  SlateRoom room(std::make_unique<MemoryStore>(&rows));
  auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
  room.join(a, "ann");
  room.join(b, "bob");
  EXPECT_TRUE(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(deletions(half)))));
  EXPECT_TRUE(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(deletions(half, half)))));
  const auto step2 = asFrame(yjs::encodeSyncStep2(deletions(2 * half, 0, true)));
  EXPECT_TRUE(room.receive(b.get(), step2));
  EXPECT_EQ(yjs::decodeStateVector(yjs::stateVectorFromUpdate(room.state())), (yjs::StateVector{{10, 7}}));
  // Once known, the same history is no news at all.
  EXPECT_FALSE(room.receive(b.get(), step2));
}

// The document stops growing at its limit: the socket that would take it further is told so
// (the update is not kept or relayed), and deletions still go through.
TEST(SlateRoom, RefusesGrowthBeyondTheDocumentLimit) {
  std::vector<yjs::Bytes> rows;
  SlateRoom room(std::make_unique<MemoryStore>(&rows), {}, 80);
  auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
  room.join(a, "ann");
  room.join(b, "bob");
  EXPECT_TRUE(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(insert(1, 0, "fits")))));
  EXPECT_FALSE(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(insert(1, 4, std::string(80, 'x'))))));
  EXPECT_EQ(a->closedWith, kCloseSlateFull);
  EXPECT_EQ(b->closedWith, std::nullopt);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(b->received.size(), 2u);  // greeting and "fits"
  EXPECT_TRUE(room.receive(b.get(), asFrame(yjs::encodeSyncUpdate(deletions(1)))));
  EXPECT_EQ(b->closedWith, std::nullopt);
}

TEST(SlateRoom, KnowsDeletionsByInterval) {
  KnownDeletes known;
  known.add(1, 10, 5);  // [10, 15)
  known.add(1, 20, 5);  // [20, 25)
  known.add(1, 15, 5);  // joins both: [10, 25)
  known.add(2, 0, 3);
  struct Case {
    std::uint64_t client, clock, length;
    bool covered;
  } cases[] = {{1, 10, 15, true}, {1, 12, 3, true}, {1, 9, 2, false}, {1, 24, 2, false}, {1, 30, 1, false},
               {2, 0, 3, true},   {2, 2, 2, false}, {3, 0, 1, false}, {1, 40, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(known.covers(c.client, c.clock, c.length), c.covered)
        << c.client << ":" << c.clock << "+" << c.length;
}

// Members of a channel that is not archived write; everyone else who may open the slate reads.
TEST(SlateRoom, KeepsReadOnlyUsersFromChangingTheDocument) {
  std::vector<yjs::Bytes> rows;
  SlateRoom room(std::make_unique<MemoryStore>(&rows), [](const std::string& user) { return user == "ann"; });
  auto ann = std::make_shared<FakePeer>(), guest = std::make_shared<FakePeer>();
  room.join(ann, "ann");
  room.join(guest, "guest");
  EXPECT_FALSE(room.receive(guest.get(), asFrame(yjs::encodeSyncUpdate(insert(5, 0, "graffiti")))));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(ann->received.size(), 1u);
  EXPECT_TRUE(room.receive(ann.get(), asFrame(yjs::encodeSyncUpdate(insert(6, 0, "note")))));
  EXPECT_EQ(guest->received.back().sync.step, yjs::SyncStep::Update);  // still reads along
}

TEST(SlateRoom, NeverLosesAnUpdateItCouldNotStore) {
  std::vector<yjs::Bytes> rows;
  bool failing = true;
  SlateRoom room(std::make_unique<MemoryStore>(&rows, &failing));
  auto a = std::make_shared<FakePeer>(), b = std::make_shared<FakePeer>();
  room.join(a, "ann");
  room.join(b, "bob");
  const auto update = asFrame(yjs::encodeSyncUpdate(insert(1, 0, "kept")));
  EXPECT_THROW(room.receive(a.get(), update), std::runtime_error);
  EXPECT_EQ(b->received.size(), 1u);  // nothing relayed that is not stored
  // The client sends it again after reconnecting: still news.
  failing = false;
  EXPECT_TRUE(room.receive(a.get(), update));
  EXPECT_EQ(rows.size(), 1u);
}

TEST(SlateRoom, NeverCompactsOverRecordsItCouldNotRead) {
  std::vector<yjs::Bytes> rows{insert(1, 0, "first"), yjs::Bytes{0xff, 0xff}, insert(2, 0, "third")};
  SlateRoom room(std::make_unique<MemoryStore>(&rows));
  EXPECT_TRUE(room.damaged());
  auto a = std::make_shared<FakePeer>();
  room.join(a, "ann");
  for (std::uint64_t i = 0; i < SlateRoom::kCompactAfter + 5; ++i)
    EXPECT_TRUE(room.receive(a.get(), asFrame(yjs::encodeSyncUpdate(insert(3, i, "x")))));
  room.compact();
  ASSERT_EQ(rows.size(), 3 + SlateRoom::kCompactAfter + 5);
  EXPECT_EQ(rows[1], (yjs::Bytes{0xff, 0xff}));
}
