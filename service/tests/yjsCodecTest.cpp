/*
 * Checks the binary Yjs codec from the bottom up: variable-length integers and arrays, text
 * conversion, whole updates, and the messages that carry them. A helper writes small updates field
 * by field, so that merging, diffing and state vectors start from known input. Their results are
 * decoded again and compared by struct, clock and length.
 */
#include <gtest/gtest.h>

#include "yjs/protocol.hpp"
#include "yjs/update.hpp"

using namespace zelto::yjs;

namespace {

Bytes textInsert(std::uint64_t client, std::uint64_t clock, const std::string& text) {
  Writer w;
  // One client section, holding one struct.
  for (std::uint64_t v : {1, 1}) w.writeVarUint(v);
  w.writeVarUint(client);
  w.writeVarUint(clock);
  // String content without origins, so the parent has to follow: 1 announces a root type, given by
  // name.
  w.writeUint8(4);
  w.writeVarUint(1);
  w.writeVarString("content");
  w.writeVarString(text);
  w.writeVarUint(0);
  return w.take();
}

}  // namespace

TEST(YjsEncoding, VarUintRoundTripsAndRejectsOverflow) {
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{127}, std::uint64_t{128}, std::uint64_t{300},
                          std::uint64_t{0xFFFFFFFF}, kMaxSafeInteger}) {
    Writer w;
    w.writeVarUint(v);
    Reader r(w.bytes());
    EXPECT_EQ(r.readVarUint(), v);
    EXPECT_TRUE(r.done());
  }
  Writer big;
  // Writing this value works; the reader is what enforces the limit.
  big.writeVarUint(kMaxSafeInteger + 1);
  EXPECT_THROW(Reader(big.bytes()).readVarUint(), DecodeError);
  // Every byte has its continuation bit set, so the number never ends.
  const Bytes endless(12, 0xFF);
  EXPECT_THROW(Reader(endless).readVarUint(), DecodeError);
  // Announces five bytes but holds two.
  const Bytes shortArray{5, 'a', 'b'};
  EXPECT_THROW(Reader(shortArray).readVarUint8Array(), DecodeError);
}

TEST(YjsEncoding, TextIsCountedInUtf16UnitsLikeJavaScript) {
  EXPECT_EQ(utf8ToUtf16("a\xC3\xBC\xF0\x9F\x91\x8D"), (std::u16string{u'a', 0x00FC, 0xD83D, 0xDC4D}));
  EXPECT_EQ(utf8ToUtf16("\xFF\xC3"), (std::u16string{0xFFFD, 0xFFFD}));
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD83D, 0xDC4D}), "\xF0\x9F\x91\x8D");
  EXPECT_EQ(utf16ToUtf8(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");  // a lone surrogate
  // The emoji takes two units as a surrogate pair, plus one for "x".
  EXPECT_EQ(decodeUpdate(textInsert(1, 0, "\xF0\x9F\x91\x8Dx")).structs.at(0).length, 3u);
}

TEST(YjsUpdates, MergeSlicesOverlapsAndMarksGaps) {
  // Client 1 inserts "abc" then "de"; an overlapping copy and an update after a gap arrive too.
  const Bytes merged = mergeUpdates(
      {textInsert(1, 0, "abc"), textInsert(1, 0, "abc"), textInsert(1, 3, "de"), textInsert(1, 10, "zz")});
  const auto decoded = decodeUpdate(merged);
  // "abc" at 0, "de" at 3, a skip from 5 to 9, and "zz" at 10; the repeated "abc" adds nothing.
  ASSERT_EQ(decoded.structs.size(), 4u);
  EXPECT_EQ(decoded.structs[2].kind, StructKind::Skip);
  EXPECT_EQ(decoded.structs[2].id.clock, 5u);
  EXPECT_EQ(decoded.structs[2].length, 5u);
  // The state vector stops at the gap: clocks 10.. are not applicable yet.
  EXPECT_EQ(decodeStateVector(stateVectorFromUpdate(merged)), (StateVector{{1, 5}}));
  // A peer that has "ab" gets the rest of the first item, sliced with its new origin.
  const auto diff = decodeUpdate(diffUpdate(merged, encodeStateVector({{1, 2}})));
  ASSERT_FALSE(diff.structs.empty());
  EXPECT_EQ(diff.structs[0].id.clock, 2u);
  EXPECT_EQ(diff.structs[0].content.text, u"c");
  // The origin is the character to the left, "b" at clock 1.
  EXPECT_EQ(diff.structs[0].origin, (Id{1, 1}));
}

TEST(YjsProtocol, MessagesRoundTripAndOtherTypesAreIgnored) {
  const auto step1 = parseMessage(encodeSyncStep1(encodeStateVector({{9, 4}})));
  ASSERT_TRUE(step1);
  EXPECT_EQ(step1->sync.step, SyncStep::Step1);
  EXPECT_EQ(decodeStateVector(step1->sync.payload), (StateVector{{9, 4}}));

  const auto awareness = parseMessage(encodeAwareness({{5, 2, R"({"cursor":null})"}, {6, 1, "null"}}));
  ASSERT_TRUE(awareness);
  ASSERT_EQ(awareness->awareness.size(), 2u);
  EXPECT_EQ(awareness->awareness[0].state, R"({"cursor":null})");
  EXPECT_EQ(awareness->awareness[1].clientId, 6u);

  // An unhandled message type gives an empty result, whereas an unknown step inside a sync message
  // throws.
  const Bytes auth{2, 0, 0};
  EXPECT_FALSE(parseMessage(auth));
  const Bytes badStep{0, 3, 0};
  EXPECT_THROW(parseMessage(badStep), DecodeError);
}
