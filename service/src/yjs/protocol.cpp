/*
 * Translates between y-protocols frames and Message values. A frame starts with its message type;
 * a sync frame goes on with a step and a length-prefixed payload, an awareness frame with one
 * length-prefixed body that holds a count and its entries. The payload of a sync message is passed
 * on undecoded, so a bad update inside it is not noticed here.
 */
#include "yjs/protocol.hpp"

namespace zelto::yjs {
namespace {

// A one-byte payload 0 sent as step 1 becomes the bytes 0, 0, 1, 0: type, step, length, payload.
Bytes encodeSync(SyncStep step, std::span<const std::uint8_t> payload) {
  Writer w;
  w.writeVarUint(static_cast<std::uint64_t>(MessageType::Sync));
  w.writeVarUint(static_cast<std::uint64_t>(step));
  w.writeVarUint8Array(payload);
  return w.take();
}

}  // namespace

std::optional<Message> parseMessage(std::span<const std::uint8_t> frame) {
  Reader r(frame);
  const auto type = r.readVarUint();
  if (type == static_cast<std::uint64_t>(MessageType::Sync)) {
    const auto step = r.readVarUint();
    // Has to come before the cast to SyncStep, which names no value above 2.
    if (step > 2) throw DecodeError("unknown sync step");
    auto payload = r.readVarUint8Array();
    Message m{MessageType::Sync, {static_cast<SyncStep>(step), Bytes(payload.begin(), payload.end())}, {}};
    return m;
  }
  if (type == static_cast<std::uint64_t>(MessageType::Awareness)) {
    auto body = r.readVarUint8Array();
    Reader a(body);
    Message m{MessageType::Awareness, {}, {}};
    const auto n = a.readVarUint();
    // Each entry takes at least three bytes, so a count above the bytes left is false and is
    // refused before the loop.
    if (n > a.remaining()) throw DecodeError("awareness count longer than the data");
    for (std::uint64_t i = 0; i < n; ++i) {
      AwarenessEntry e;
      e.clientId = a.readVarUint();
      e.clock = a.readVarUint();
      e.state = a.readVarString();
      m.awareness.push_back(std::move(e));
    }
    return m;
  }
  return std::nullopt;
}

Bytes encodeSyncStep1(std::span<const std::uint8_t> sv) { return encodeSync(SyncStep::Step1, sv); }
Bytes encodeSyncStep2(std::span<const std::uint8_t> update) { return encodeSync(SyncStep::Step2, update); }
Bytes encodeSyncUpdate(std::span<const std::uint8_t> update) { return encodeSync(SyncStep::Update, update); }

Bytes encodeAwareness(const std::vector<AwarenessEntry>& entries) {
  // Written to a buffer of its own because its length has to precede it in the frame.
  Writer body;
  body.writeVarUint(entries.size());
  for (const auto& e : entries) {
    body.writeVarUint(e.clientId);
    body.writeVarUint(e.clock);
    body.writeVarString(e.state);
  }
  Writer w;
  w.writeVarUint(static_cast<std::uint64_t>(MessageType::Awareness));
  w.writeVarUint8Array(body.bytes());
  return w.take();
}

}  // namespace zelto::yjs
