// Yjs document updates (encoding version 1): decoding, merging several updates into one,
// state vectors, and the part of an update that a peer with a given state vector lacks.
// Works on the structs alone, without integrating them into a document, the way Yjs itself
// merges and diffs updates on a server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "yjs/encoding.hpp"

namespace zelto::yjs {

struct Id {
  std::uint64_t client = 0;
  std::uint64_t clock = 0;
  bool operator==(const Id&) const = default;
};

// Content of an item. Splittable kinds keep their elements; the rest (binary, embed, format,
// type, sub-document) have length 1 and keep their encoded bytes verbatim.
struct Content {
  std::uint8_t ref = 0;  // 1 deleted, 2 json, 3 binary, 4 string, 5 embed, 6 format, 7 type, 8 any, 9 doc
  std::uint64_t deletedLength = 0;  // ref 1
  std::u16string text;              // ref 4, in UTF-16 code units as Yjs counts them
  std::vector<Bytes> elements;      // ref 2 (JSON strings) and ref 8 (encoded any values)
  Bytes raw;                        // refs 3, 5, 6, 7, 9

  std::uint64_t length() const;
  // Keeps [0, offset) and answers [offset, end).
  Content splitAt(std::uint64_t offset);
};

enum class StructKind : std::uint8_t { Gc, Skip, Item };

struct Struct {
  StructKind kind = StructKind::Gc;
  Id id;
  std::uint64_t length = 0;
  // Items only.
  std::optional<Id> origin;
  std::optional<Id> rightOrigin;
  std::optional<std::string> parentKey;  // root type name
  std::optional<Id> parentId;            // parent type's item
  std::optional<std::string> parentSub;  // map key
  Content content;

  std::uint64_t end() const { return id.clock + length; }
};

struct DeleteRange {
  std::uint64_t clock = 0;
  std::uint64_t length = 0;
  bool operator==(const DeleteRange&) const = default;
};
using DeleteSet = std::map<std::uint64_t, std::vector<DeleteRange>>;  // client -> ranges
using StateVector = std::map<std::uint64_t, std::uint64_t>;           // client -> next clock

struct DecodedUpdate {
  std::vector<Struct> structs;  // grouped by client, in update order
  DeleteSet deleteSet;
};

// Bounds on what one decoded update may hold. Updates that arrive from a socket are decoded with
// bounds, so that a hostile one is refused before it costs much; a stored document, which grows
// with its history, is not bounded.
struct DecodeLimits {
  std::size_t maxStructs = SIZE_MAX;  // each element of a list content counts as one more
  std::size_t maxDeleteRanges = SIZE_MAX;
};

// Throws DecodeError on malformed input, and on input beyond `limits`.
DecodedUpdate decodeUpdate(std::span<const std::uint8_t> update, const DecodeLimits& limits = {});
Bytes encodeUpdate(const DecodedUpdate& update);

// The union of several updates, with overlapping structs sliced and duplicates dropped.
Bytes mergeUpdates(const std::vector<Bytes>& updates);
// What a peer with state vector `sv` lacks of `update` (its delete set is always included).
Bytes diffUpdate(std::span<const std::uint8_t> update, std::span<const std::uint8_t> sv);

StateVector decodeStateVector(std::span<const std::uint8_t> sv);
Bytes encodeStateVector(const StateVector& sv);
// The state vector of a document holding exactly `update` (contiguous clocks from 0 only).
Bytes stateVectorFromUpdate(std::span<const std::uint8_t> update);

// An update that carries nothing (what Yjs encodes for an empty document).
Bytes emptyUpdate();

void sortAndMergeDeleteSet(DeleteSet& ds);

}  // namespace zelto::yjs
