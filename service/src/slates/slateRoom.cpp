#include "slates/slateRoom.hpp"

namespace zelto::slates {

namespace {

std::shared_ptr<const std::string> frame(const yjs::Bytes& bytes) {
  return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

SlateRoom::SlateRoom(std::unique_ptr<DocumentStore> store) : store_(std::move(store)) {
  auto stored = store_->load();
  storedUpdates_ = stored.size();
  // Records that cannot be read are skipped rather than losing the whole document.
  std::vector<yjs::Bytes> readable;
  for (auto& u : stored) {
    try {
      yjs::decodeUpdate(u);
      readable.push_back(std::move(u));
    } catch (const yjs::DecodeError&) {
    }
  }
  state_ = yjs::mergeUpdates(readable);
  known_ = yjs::decodeStateVector(yjs::stateVectorFromUpdate(state_));
  knownDeletes_ = yjs::decodeUpdate(state_).deleteSet;
}

const yjs::Bytes& SlateRoom::state() {
  if (!pending_.empty()) {
    pending_.insert(pending_.begin(), std::move(state_));
    state_ = yjs::mergeUpdates(pending_);
    pending_.clear();
  }
  return state_;
}

void SlateRoom::compact() {
  state();
  if (storedUpdates_ <= 1) return;
  store_->replace(state_);
  storedUpdates_ = 1;
}

void SlateRoom::join(const std::shared_ptr<Peer>& peer, const std::string& userId) {
  peers_[peer.get()] = PeerEntry{peer, userId};
  peer->send(frame(yjs::encodeSyncStep1(yjs::stateVectorFromUpdate(state()))));
  std::vector<yjs::AwarenessEntry> others;
  for (const auto& [clientId, a] : awareness_) others.push_back({clientId, a.clock, a.state});
  if (!others.empty()) peer->send(frame(yjs::encodeAwareness(others)));
}

bool SlateRoom::receive(const Peer* peer, std::string_view data) {
  if (!peers_.contains(peer)) return false;
  std::optional<yjs::Message> message;
  try {
    message = yjs::parseMessage(asBytes(data));
  } catch (const yjs::DecodeError&) {
    return false;
  }
  if (!message) return false;

  if (message->type == yjs::MessageType::Awareness) {
    std::vector<yjs::AwarenessEntry> accepted;
    for (auto& e : message->awareness) {
      auto it = awareness_.find(e.clientId);
      // A socket speaks only for the clients it introduced; stale clocks are ignored.
      if (it != awareness_.end() && (it->second.owner != peer || e.clock < it->second.clock)) continue;
      if (e.state == "null") {
        awareness_.erase(e.clientId);
      } else {
        awareness_[e.clientId] = AwarenessState{e.clock, e.state, peer};
      }
      accepted.push_back(std::move(e));
    }
    if (!accepted.empty()) broadcast(peer, frame(yjs::encodeAwareness(accepted)));
    return false;
  }

  switch (message->sync.step) {
    case yjs::SyncStep::Step1: {
      yjs::Bytes diff;
      try {
        diff = yjs::diffUpdate(state(), message->sync.payload);
      } catch (const yjs::DecodeError&) {
        return false;
      }
      peers_.at(peer).peer->send(frame(yjs::encodeSyncStep2(diff)));
      return false;
    }
    case yjs::SyncStep::Step2:
    case yjs::SyncStep::Update:
      return applyUpdate(peer, message->sync.payload);
  }
  return false;
}

bool SlateRoom::applyUpdate(const Peer* from, const yjs::Bytes& update) {
  yjs::DecodedUpdate decoded;
  try {
    decoded = yjs::decodeUpdate(update);
  } catch (const yjs::DecodeError&) {
    return false;
  }
  // Peers resend what the service has (every step 2 carries the whole delete set): only news is
  // kept and relayed.
  bool changed = false;
  for (const auto& s : decoded.structs) {
    if (s.kind == yjs::StructKind::Skip) continue;
    auto& next = known_[s.id.client];
    if (s.end() > next) changed = true;
    if (s.id.clock <= next) next = std::max(next, s.end());
  }
  for (const auto& [client, ranges] : decoded.deleteSet) {
    auto& known = knownDeletes_[client];
    for (const auto& r : ranges) {
      bool covered = false;
      for (const auto& k : known)
        covered = covered || (k.clock <= r.clock && k.clock + k.length >= r.clock + r.length);
      changed = changed || !covered;
    }
    known.insert(known.end(), ranges.begin(), ranges.end());
  }
  yjs::sortAndMergeDeleteSet(knownDeletes_);
  if (!changed) return false;

  store_->append(update);
  ++storedUpdates_;
  pending_.push_back(update);
  broadcast(from, frame(yjs::encodeSyncUpdate(update)));
  if (storedUpdates_ > kCompactAfter) compact();
  return changed;
}

void SlateRoom::leave(const Peer* peer) {
  if (peers_.erase(peer) == 0) return;
  std::vector<yjs::AwarenessEntry> removed;
  for (auto it = awareness_.begin(); it != awareness_.end();) {
    if (it->second.owner == peer) {
      removed.push_back({it->first, it->second.clock + 1, "null"});
      it = awareness_.erase(it);
    } else {
      ++it;
    }
  }
  if (!removed.empty()) broadcast(peer, frame(yjs::encodeAwareness(removed)));
}

bool SlateRoom::hasUser(const std::string& userId) const {
  for (const auto& [p, e] : peers_) {
    if (e.userId == userId) return true;
  }
  return false;
}

const std::string& SlateRoom::userOf(const Peer* peer) const {
  static const std::string none;
  auto it = peers_.find(peer);
  return it == peers_.end() ? none : it->second.userId;
}

void SlateRoom::broadcast(const Peer* except, std::shared_ptr<const std::string> f) {
  std::vector<std::shared_ptr<Peer>> targets;
  for (const auto& [p, e] : peers_) {
    if (p != except) targets.push_back(e.peer);
  }
  for (const auto& t : targets) t->send(f);
}

}  // namespace zelto::slates
