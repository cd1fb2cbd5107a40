// y-protocols messages: sync (step 1, step 2, update) and awareness.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "yjs/encoding.hpp"

namespace zelto::yjs {

enum class MessageType : std::uint64_t { Sync = 0, Awareness = 1 };
enum class SyncStep : std::uint64_t { Step1 = 0, Step2 = 1, Update = 2 };

struct SyncMessage {
  SyncStep step;
  Bytes payload;  // state vector (step 1) or update (step 2, update)
};

struct AwarenessEntry {
  std::uint64_t clientId = 0;
  std::uint64_t clock = 0;
  std::string state;  // JSON text; "null" removes the client
};

struct Message {
  MessageType type;
  SyncMessage sync;                       // type Sync
  std::vector<AwarenessEntry> awareness;  // type Awareness
};

// Answers nothing for message types other than sync and awareness (they are ignored);
// throws DecodeError when a sync or awareness message is malformed.
std::optional<Message> parseMessage(std::span<const std::uint8_t> frame);

Bytes encodeSyncStep1(std::span<const std::uint8_t> stateVector);
Bytes encodeSyncStep2(std::span<const std::uint8_t> update);
Bytes encodeSyncUpdate(std::span<const std::uint8_t> update);
Bytes encodeAwareness(const std::vector<AwarenessEntry>& entries);

}  // namespace zelto::yjs
