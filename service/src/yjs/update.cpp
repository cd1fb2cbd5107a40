/*
 * Decodes Yjs updates into structs and a delete set, writes them back, merges several updates into
 * one, and derives state vectors and diffs, without building a document. Decoding draws on one
 * Budget per update; mergeUpdates then walks a Cursor per update side by side, and StructWriter
 * gathers the output into client sections. A section stores the clock of its first struct alone,
 * so each later struct must start where the one before it ended, and gaps must be filled with
 * skips. An offset passed to a writer drops the part of a struct that is already known.
 */
#include "yjs/update.hpp"

#include <algorithm>

namespace zelto::yjs {
namespace {

constexpr std::uint8_t kBit8 = 0x80;  // origin present
constexpr std::uint8_t kBit7 = 0x40;  // right origin present
constexpr std::uint8_t kBit6 = 0x20;  // parent sub present
// The low five bits hold an item's content type; zero there marks a Gc.
constexpr std::uint8_t kBits5 = 0x1F;
// Must be compared as a whole byte before the low bits are tested: 10 & 0x1F is not zero and would
// be read as an item.
constexpr std::uint8_t kSkipInfo = 10;

// Zero is refused so that every struct moves the clock on. The bound is tested by subtraction to
// avoid wrapping: at clock kMaxSafeInteger - 1 a length of 1 passes and 2 throws.
std::uint64_t checkedLength(std::uint64_t clock, std::uint64_t length) {
  if (length == 0 || length > kMaxSafeInteger || clock > kMaxSafeInteger - length) {
    throw DecodeError("struct length out of range");
  }
  return length;
}

Id readId(Reader& r) {
  Id id;
  id.client = r.readVarUint();
  id.clock = r.readVarUint();
  return id;
}

void writeId(Writer& w, const Id& id) {
  w.writeVarUint(id.client);
  w.writeVarUint(id.clock);
}

// What is left of the limits while one update is decoded.
struct Budget {
  std::size_t structs;
  std::size_t deleteRanges;
  void spendStruct(std::uint64_t n = 1) {
    // Tested before subtracting, as the unsigned counter would wrap.
    if (n > structs) throw DecodeError("too many structs in one update");
    structs -= static_cast<std::size_t>(n);
  }
  void spendDeleteRange() {
    if (deleteRanges == 0) throw DecodeError("too many deletions in one update");
    --deleteRanges;
  }
};

// Keeps countable content (deleted, elements, text) in a form that can be cut at a clock; the
// other types have length 1 and are kept as raw bytes.
Content readContent(Reader& r, std::uint8_t ref, Budget& budget) {
  Content c;
  c.ref = ref;
  const std::size_t start = r.position();
  switch (ref) {
    case 1:
      c.deletedLength = r.readVarUint();
      break;
    case 2:
    case 8: {
      const auto n = r.readVarUint();
      // An element takes at least one byte, so this bounds the reserve below by the size of the
      // input.
      if (n > r.remaining()) throw DecodeError("element count longer than the data");
      // Elements count like structs: an array of 5 costs 5 here and 1 in readStructs.
      budget.spendStruct(n);
      c.elements.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t from = r.position();
        if (ref == 2) {
          r.readVarUint8Array();
        } else {
          r.skipAny();
        }
        // Includes any length prefix, so writeContent can put the element back byte for byte.
        auto s = r.slice(from, r.position());
        c.elements.emplace_back(s.begin(), s.end());
      }
      break;
    }
    case 3:
      r.readVarUint8Array();
      break;
    case 4:
      // Held as UTF-16 because clocks count text in those units.
      c.text = utf8ToUtf16(r.readVarString());
      break;
    case 5:
      r.readVarUint8Array();
      break;
    case 6:
      r.readVarUint8Array();
      r.readVarUint8Array();
      break;
    case 7: {
      const auto typeRef = r.readVarUint();
      if (typeRef == 3 || typeRef == 5) r.readVarUint8Array();  // element / hook name
      break;
    }
    case 9:
      r.readVarUint8Array();
      r.skipAny();
      break;
    default:
      throw DecodeError("unknown content type");
  }
  if (ref == 3 || ref == 5 || ref == 6 || ref == 7 || ref == 9) {
    auto s = r.slice(start, r.position());
    c.raw.assign(s.begin(), s.end());
  }
  return c;
}

// Writes the content from `offset` on, counted in clocks. Raw content has length 1 and is written
// whole, so its offset has to be 0.
void writeContent(Writer& w, const Content& c, std::uint64_t offset) {
  switch (c.ref) {
    case 1:
      w.writeVarUint(c.deletedLength - offset);
      break;
    case 2:
    case 8:
      w.writeVarUint(c.elements.size() - offset);
      for (std::size_t i = offset; i < c.elements.size(); ++i) w.writeBytes(c.elements[i]);
      break;
    case 4:
      w.writeVarString(utf16ToUtf8(std::u16string_view(c.text).substr(offset)));
      break;
    default:
      w.writeBytes(c.raw);
      break;
  }
}

void writeStruct(Writer& w, const Struct& s, std::uint64_t offset) {
  switch (s.kind) {
    case StructKind::Gc:
      w.writeUint8(0);
      w.writeVarUint(s.length - offset);
      return;
    case StructKind::Skip:
      w.writeUint8(kSkipInfo);
      w.writeVarUint(s.length - offset);
      return;
    case StructKind::Item:
      break;
  }
  std::optional<Id> origin = s.origin;
  // The remainder follows directly on the part left out: an item at clock 10 with offset 3 starts
  // at 13 and gets 12 as its origin.
  if (offset > 0) origin = Id{s.id.client, s.id.clock + offset - 1};
  const std::uint8_t info =
      static_cast<std::uint8_t>((s.content.ref & kBits5) | (origin ? kBit8 : 0) |
                                (s.rightOrigin ? kBit7 : 0) | (s.parentSub ? kBit6 : 0));
  w.writeUint8(info);
  if (origin) writeId(w, *origin);
  if (s.rightOrigin) writeId(w, *s.rightOrigin);
  // Parent details are written only when both origins are absent. readStructs tests the same
  // condition; if the two differed, every byte after this would be misread.
  if (!origin && !s.rightOrigin) {
    if (s.parentKey) {
      w.writeVarUint(1);
      w.writeVarString(*s.parentKey);
    } else {
      w.writeVarUint(0);
      writeId(w, s.parentId.value_or(Id{}));
    }
    if (s.parentSub) w.writeVarString(*s.parentSub);
  }
  writeContent(w, s.content, offset);
}

// Clocks are not stored per struct: each one is the section's first clock plus the lengths read so
// far. False client or struct counts end in a DecodeError when the data or the budget runs out.
std::vector<Struct> readStructs(Reader& r, Budget& budget) {
  std::vector<Struct> out;
  const auto clients = r.readVarUint();
  for (std::uint64_t c = 0; c < clients; ++c) {
    const auto count = r.readVarUint();
    const auto client = r.readVarUint();
    auto clock = r.readVarUint();
    for (std::uint64_t i = 0; i < count; ++i) {
      budget.spendStruct();
      Struct s;
      s.id = {client, clock};
      const std::uint8_t info = r.readUint8();
      if (info == kSkipInfo) {
        s.kind = StructKind::Skip;
        s.length = checkedLength(clock, r.readVarUint());
      } else if ((info & kBits5) != 0) {
        s.kind = StructKind::Item;
        if (info & kBit8) s.origin = readId(r);
        if (info & kBit7) s.rightOrigin = readId(r);
        if ((info & (kBit8 | kBit7)) == 0) {
          if (r.readVarUint() == 1) {
            s.parentKey = r.readVarString();
          } else {
            s.parentId = readId(r);
          }
          if (info & kBit6) s.parentSub = r.readVarString();
        }
        s.content = readContent(r, info & kBits5, budget);
        // Content of length 0, such as empty text, is refused here.
        s.length = checkedLength(clock, s.content.length());
      } else {
        s.kind = StructKind::Gc;
        s.length = checkedLength(clock, r.readVarUint());
      }
      clock += s.length;
      out.push_back(std::move(s));
    }
  }
  return out;
}

DeleteSet readDeleteSet(Reader& r, Budget& budget) {
  DeleteSet ds;
  const auto clients = r.readVarUint();
  for (std::uint64_t c = 0; c < clients; ++c) {
    const auto client = r.readVarUint();
    const auto count = r.readVarUint();
    // Skipped before the map is touched, so a client without ranges gets no entry.
    if (count == 0) continue;
    auto& ranges = ds[client];
    for (std::uint64_t i = 0; i < count; ++i) {
      budget.spendDeleteRange();
      DeleteRange d;
      d.clock = r.readVarUint();
      d.length = r.readVarUint();
      // Both values are at most kMaxSafeInteger, so the subtraction cannot wrap.
      if (d.clock > kMaxSafeInteger - d.length) throw DecodeError("delete range out of range");
      ranges.push_back(d);
    }
  }
  return ds;
}

void writeDeleteSet(Writer& w, const DeleteSet& ds) {
  std::size_t n = 0;
  // Clients without ranges are left out of the count because the loop below leaves them out too.
  for (const auto& [client, ranges] : ds) n += ranges.empty() ? 0 : 1;
  w.writeVarUint(n);
  // Highest client first, as Yjs writes it.
  for (auto it = ds.rbegin(); it != ds.rend(); ++it) {
    if (it->second.empty()) continue;
    w.writeVarUint(it->first);
    w.writeVarUint(it->second.size());
    for (const auto& d : it->second) {
      w.writeVarUint(d.clock);
      w.writeVarUint(d.length);
    }
  }
}

// Answers the part of `left` from `diff` on and leaves `left` as it was. Needs 0 < diff < length:
// clock 10, length 5 and diff 2 give clock 12, length 3 and origin 11.
Struct sliceStruct(const Struct& left, std::uint64_t diff) {
  Struct s;
  s.kind = left.kind;
  s.id = {left.id.client, left.id.clock + diff};
  if (left.kind != StructKind::Item) {
    s.length = left.length - diff;
    return s;
  }
  s.origin = Id{left.id.client, left.id.clock + diff - 1};
  s.rightOrigin = left.rightOrigin;
  s.parentKey = left.parentKey;
  s.parentId = left.parentId;
  s.parentSub = left.parentSub;
  // splitAt shortens the content it is called on, so it works on a copy.
  Content copy = left.content;
  s.content = copy.splitAt(diff);
  s.length = s.content.length();
  return s;
}

// Structs of one update with a read position, like Yjs's lazy struct reader.
struct Cursor {
  // Not owned; the decoded update must outlive the cursor.
  const std::vector<Struct>* structs;
  std::size_t index = 0;
  bool filterSkips = false;

  const Struct* curr() const { return index < structs->size() ? &(*structs)[index] : nullptr; }
  void skipSkips() {
    while (filterSkips && curr() && curr()->kind == StructKind::Skip) ++index;
  }
  // Answers the new current struct, or null at the end.
  const Struct* next() {
    ++index;
    skipSkips();
    return curr();
  }
};

// Writes structs client by client; each run of one client becomes one section of the update.
class StructWriter {
 public:
  // Structs of one client must arrive together and in clock order. `offset` may be non-zero only
  // for the first struct of a section, since the section's start clock is the one place that
  // records it.
  void write(const Struct& s, std::uint64_t offset) {
    if (written_ > 0 && client_ != s.id.client) flush();
    if (written_ == 0) {
      client_ = s.id.client;
      fragment_.writeVarUint(s.id.client);
      fragment_.writeVarUint(s.id.clock + offset);
    }
    writeStruct(fragment_, s, offset);
    ++written_;
  }
  // Sections are held back until here because the number of sections, and the struct count of
  // each, come before their bytes.
  void finish(Writer& out) {
    flush();
    out.writeVarUint(sections_.size());
    for (auto& [count, bytes] : sections_) {
      out.writeVarUint(count);
      out.writeBytes(bytes);
    }
  }

 private:
  void flush() {
    if (written_ == 0) return;
    sections_.emplace_back(written_, fragment_.take());
    fragment_ = Writer{};
    written_ = 0;
  }
  std::uint64_t client_ = 0;
  std::uint64_t written_ = 0;
  Writer fragment_;
  std::vector<std::pair<std::uint64_t, Bytes>> sections_;
};

// Expects `right` to start where `left` ends; two Gc structs of lengths 3 and 2 become one of
// length 5.
bool mergeInto(Struct& left, const Struct& right) {
  // Items decoded from updates are never merged (Yjs only merges them inside a document).
  if (left.kind == StructKind::Item || left.kind != right.kind) return false;
  left.length += right.length;
  return true;
}

}  // namespace

// How many clocks the content covers. Text counts UTF-16 units, so a character outside the basic
// plane counts as two.
std::uint64_t Content::length() const {
  switch (ref) {
    case 1:
      return deletedLength;
    case 2:
    case 8:
      return elements.size();
    case 4:
      return text.size();
    default:
      return 1;
  }
}

// Keeps the first `offset` clocks here and answers the rest; `offset` must lie inside the content.
Content Content::splitAt(std::uint64_t offset) {
  Content right;
  right.ref = ref;
  switch (ref) {
    case 1:
      right.deletedLength = deletedLength - offset;
      deletedLength = offset;
      break;
    case 2:
    case 8:
      right.elements.assign(elements.begin() + static_cast<std::ptrdiff_t>(offset), elements.end());
      elements.resize(offset);
      break;
    case 4: {
      right.text = text.substr(offset);
      text.resize(offset);
      // A surrogate pair cut in two would make both halves invalid; Yjs replaces each half.
      if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) {
        text.back() = 0xFFFD;
        if (!right.text.empty()) right.text.front() = 0xFFFD;
      }
      break;
    }
    default:
      right.raw = raw;
      break;  // length-1 content is never split at a positive offset
  }
  return right;
}

// Sorts each client's ranges by clock, then packs them in place, with j counting those kept.
// Ranges {0,3}, {2,4}, {10,1} (clock, length) become {0,6} and {10,1}.
void sortAndMergeDeleteSet(DeleteSet& ds) {
  for (auto& [client, dels] : ds) {
    std::stable_sort(dels.begin(), dels.end(),
                     [](const DeleteRange& a, const DeleteRange& b) { return a.clock < b.clock; });
    std::size_t j = 1;
    for (std::size_t i = 1; i < dels.size(); ++i) {
      auto& left = dels[j - 1];
      const auto right = dels[i];
      // Equality joins ranges that merely touch; max keeps a longer left range that already covers
      // the right one.
      if (left.clock + left.length >= right.clock) {
        left.length = std::max(left.length, right.clock + right.length - left.clock);
      } else {
        dels[j++] = right;
      }
    }
    // j starts at 1, so resizing an empty list would add a range.
    if (!dels.empty()) dels.resize(j);
  }
}

DecodedUpdate decodeUpdate(std::span<const std::uint8_t> update, const DecodeLimits& limits) {
  Reader r(update);
  Budget budget{limits.maxStructs, limits.maxDeleteRanges};
  DecodedUpdate out;
  out.structs = readStructs(r, budget);
  out.deleteSet = readDeleteSet(r, budget);
  return out;
}

// Takes the structs in the order given; they must be grouped by client without gaps in their
// clocks.
Bytes encodeUpdate(const DecodedUpdate& update) {
  Writer w;
  StructWriter sw;
  for (const auto& s : update.structs) sw.write(s, 0);
  sw.finish(w);
  writeDeleteSet(w, update.deleteSet);
  return w.take();
}

// Zero client sections, then zero clients in the delete set.
Bytes emptyUpdate() { return Bytes{0, 0}; }

// Works like a merge of sorted lists: the cursor at the highest client and lowest clock supplies
// the next struct, while currWrite holds the last one back because it may still grow or be
// shortened. Overlaps are cut away, gaps become skips, and the delete sets are joined at the end.
Bytes mergeUpdates(const std::vector<Bytes>& updates) {
  if (updates.empty()) return emptyUpdate();
  std::vector<DecodedUpdate> decoded;
  decoded.reserve(updates.size());
  for (const auto& u : updates) decoded.push_back(decodeUpdate(u));
  // Comes after decoding, so a malformed single update still throws; a good one is returned byte
  // for byte.
  if (updates.size() == 1) return updates.front();

  std::vector<Cursor> cursors;
  for (const auto& d : decoded) {
    Cursor c{&d.structs, 0, true};
    c.skipSkips();
    cursors.push_back(c);
  }
  std::vector<Cursor*> live;
  // Points into `cursors`, which must not grow from here on.
  for (auto& c : cursors) live.push_back(&c);

  Writer out;
  StructWriter writer;
  std::optional<Struct> currWrite;

  while (true) {
    // Runs before the sort, whose comparison reads curr() without a null check.
    std::erase_if(live, [](Cursor* c) { return c->curr() == nullptr; });
    // Higher clients first; within a client by clock.
    std::stable_sort(live.begin(), live.end(), [](Cursor* a, Cursor* b) {
      const Struct& x = *a->curr();
      const Struct& y = *b->curr();
      if (x.id.client == y.id.client) {
        if (x.id.clock == y.id.clock) {
          return x.kind != y.kind && y.kind == StructKind::Skip;
        }
        return x.id.clock < y.id.clock;
      }
      return x.id.client > y.id.client;
    });
    if (live.empty()) break;
    Cursor& currDecoder = *live.front();
    const std::uint64_t firstClient = currDecoder.curr()->id.client;

    if (currWrite) {
      const Struct* curr = currDecoder.curr();
      bool iterated = false;
      // Skip what has been written already (higher clients are written first).
      while (curr && curr->end() <= currWrite->end() && curr->id.client >= currWrite->id.client) {
        curr = currDecoder.next();
        iterated = true;
      }
      // The cursor has run out, reached another client or jumped past a gap. Sorting again lets
      // another update go first, as it may hold the clocks in between.
      if (!curr || curr->id.client != firstClient || (iterated && curr->id.clock > currWrite->end())) {
        continue;
      }
      if (firstClient != currWrite->id.client) {
        writer.write(*currWrite, 0);
        currWrite = *curr;
        currDecoder.next();
      } else if (currWrite->end() < curr->id.clock) {
        // A gap: the clocks in between are unknown here and become a skip.
        if (currWrite->kind == StructKind::Skip) {
          currWrite->length = curr->end() - currWrite->id.clock;
        } else {
          // With clocks written up to 5 and the next struct at 8, this makes a skip at 5 of length
          // 3. The struct is not consumed here; the loop below finds it adjoining the skip.
          writer.write(*currWrite, 0);
          const std::uint64_t gap = curr->id.clock - currWrite->end();
          Struct skip;
          skip.kind = StructKind::Skip;
          skip.id = {firstClient, currWrite->end()};
          skip.length = gap;
          currWrite = std::move(skip);
        }
      } else {
        // How far the struct reaches back into what is held: an end of 12 and a struct at 10 give
        // 2. It is less than the struct's length, because structs that end by 12 were passed over
        // above.
        const std::uint64_t diff = currWrite->end() - curr->id.clock;
        Struct next = *curr;
        if (diff > 0) {
          if (currWrite->kind == StructKind::Skip) {
            // Prefer slicing the skip: the other struct carries content.
            currWrite->length -= diff;
          } else {
            next = sliceStruct(*curr, diff);
          }
        }
        // After a successful merge the cursor stays put; the next round passes over the struct, as
        // it now ends no later than currWrite.
        if (!mergeInto(*currWrite, next)) {
          writer.write(*currWrite, 0);
          currWrite = std::move(next);
          currDecoder.next();
        }
      }
    } else {
      currWrite = *currDecoder.curr();
      currDecoder.next();
    }
    // Takes the directly following structs of the same update without sorting again for each.
    for (const Struct* next = currDecoder.curr();
         next && next->id.client == firstClient && next->id.clock == currWrite->end() &&
         next->kind != StructKind::Skip;
         next = currDecoder.next()) {
      writer.write(*currWrite, 0);
      currWrite = *next;
    }
  }
  // The last struct is still held back when the cursors run out.
  if (currWrite) writer.write(*currWrite, 0);
  writer.finish(out);

  DeleteSet merged;
  for (const auto& d : decoded) {
    for (const auto& [client, ranges] : d.deleteSet) {
      auto& dst = merged[client];
      dst.insert(dst.end(), ranges.begin(), ranges.end());
    }
  }
  // Ranges from different updates may overlap or repeat, so they are joined once all are gathered.
  sortAndMergeDeleteSet(merged);
  writeDeleteSet(out, merged);
  return out.take();
}

// If a client is listed twice, the later clock wins. A false count ends in a DecodeError at the
// end of the data.
StateVector decodeStateVector(std::span<const std::uint8_t> sv) {
  Reader r(sv);
  StateVector out;
  const auto n = r.readVarUint();
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto client = r.readVarUint();
    out[client] = r.readVarUint();
  }
  return out;
}

Bytes encodeStateVector(const StateVector& sv) {
  Writer w;
  w.writeVarUint(sv.size());
  for (auto it = sv.rbegin(); it != sv.rend(); ++it) {
    w.writeVarUint(it->first);
    w.writeVarUint(it->second);
  }
  return w.take();
}

// Counts only clocks known without a gap from 0. A client with clocks 0 to 4, a skip and more
// items gets 5; one whose first struct starts at 3 gets no entry.
Bytes stateVectorFromUpdate(std::span<const std::uint8_t> update) {
  const auto decoded = decodeUpdate(update);
  StateVector sv;
  std::optional<std::uint64_t> client;
  std::uint64_t clock = 0;
  bool stopCounting = false;
  auto commit = [&] {
    if (client && clock != 0) sv[*client] = clock;
  };
  for (const auto& s : decoded.structs) {
    if (!client || *client != s.id.client) {
      // Stores the client before this one; the last client is stored by the call after the loop.
      commit();
      client = s.id.client;
      clock = 0;
      stopCounting = s.id.clock != 0;  // a document's clocks start at 0
    }
    if (s.kind == StructKind::Skip) stopCounting = true;
    if (!stopCounting) clock = s.end();
  }
  commit();
  return encodeStateVector(sv);
}

// Answers what a holder of the given state vector lacks. Structs below its clocks are dropped, but
// the delete set goes out whole, because a state vector says nothing about deletions.
Bytes diffUpdate(std::span<const std::uint8_t> update, std::span<const std::uint8_t> svBytes) {
  const auto state = decodeStateVector(svBytes);
  const auto decoded = decodeUpdate(update);
  Writer out;
  StructWriter writer;
  Cursor reader{&decoded.structs, 0, false};
  while (const Struct* curr = reader.curr()) {
    const std::uint64_t client = curr->id.client;
    const auto found = state.find(client);
    // A client the other side does not list is sent from clock 0.
    const std::uint64_t svClock = found == state.end() ? 0 : found->second;
    if (curr->kind == StructKind::Skip) {
      reader.next();  // the first struct written must not be a skip
      continue;
    }
    if (curr->end() > svClock) {
      // With a known clock of 12, a struct at 10 of length 5 is written with offset 2.
      writer.write(*curr, svClock > curr->id.clock ? svClock - curr->id.clock : 0);
      // The rest of the client goes out whole, skips included: without them the clocks after a gap
      // would be counted wrongly.
      for (curr = reader.next(); curr && curr->id.client == client; curr = reader.next()) {
        writer.write(*curr, 0);
      }
    } else {
      while ((curr = reader.curr()) && curr->id.client == client && curr->end() <= svClock) reader.next();
    }
  }
  writer.finish(out);
  writeDeleteSet(out, decoded.deleteSet);
  return out.take();
}

}  // namespace zelto::yjs
