#include "slates/slateRoom.hpp"

#include <algorithm>

namespace zelto::slates {

namespace {

std::shared_ptr<const std::string> frame(const yjs::Bytes& bytes) {
  return std::make_shared<const std::string>(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

SlateRoom::SlateRoom(std::unique_ptr<DocumentStore> store, WritePermission mayWrite,
                     std::size_t maxDocumentBytes)
    : store_(std::move(store)), mayWrite_(std::move(mayWrite)), maxDocumentBytes_(maxDocumentBytes) {
  auto stored = store_->load();
  storedUpdates_ = stored.size();
  // Records that cannot be read are skipped rather than losing the whole document, and kept.
  std::vector<yjs::Bytes> readable;
  for (auto& u : stored) {
    try {
      yjs::decodeUpdate(u);
      readable.push_back(std::move(u));
    } catch (const yjs::DecodeError&) {
      damaged_ = true;
    }
  }
  state_ = yjs::mergeUpdates(readable);
  documentBytes_ = state_.size();
  known_ = yjs::decodeStateVector(yjs::stateVectorFromUpdate(state_));
  for (const auto& [client, ranges] : yjs::decodeUpdate(state_).deleteSet) {
    for (const auto& r : ranges) knownDeletes_.add(client, r.clock, r.length);
  }
}

const yjs::Bytes& SlateRoom::state() {
  if (!pending_.empty()) {
    pending_.insert(pending_.begin(), std::move(state_));
    state_ = yjs::mergeUpdates(pending_);
    pending_.clear();
    documentBytes_ = state_.size();
  }
  return state_;
}

void SlateRoom::compact() {
  if (damaged_) return;
  state();
  if (storedUpdates_ <= 1) return;
  store_->replace(state_);
  storedUpdates_ = 1;
}

std::shared_ptr<const std::string> SlateRoom::syncStep1Frame() {
  if (!syncStep1Frame_) syncStep1Frame_ = frame(yjs::encodeSyncStep1(yjs::stateVectorFromUpdate(state())));
  return syncStep1Frame_;
}

std::shared_ptr<const std::string> SlateRoom::wholeStateFrame() {
  if (!wholeStateFrame_) wholeStateFrame_ = frame(yjs::encodeSyncStep2(state()));
  return wholeStateFrame_;
}

void SlateRoom::join(const std::shared_ptr<Peer>& peer, const std::string& userId) {
  peers_[peer.get()] = PeerEntry{peer, userId};
  peer->send(syncStep1Frame());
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
    std::size_t owned = 0;
    for (const auto& [clientId, a] : awareness_) owned += a.owner == peer ? 1 : 0;
    for (auto& e : message->awareness) {
      auto it = awareness_.find(e.clientId);
      // A socket speaks only for the clients it introduced; stale clocks are ignored.
      if (it != awareness_.end() && (it->second.owner != peer || e.clock < it->second.clock)) continue;
      if (e.state == "null") {
        if (it != awareness_.end()) {
          awareness_.erase(it);
          --owned;
        }
      } else if (it != awareness_.end()) {
        it->second = AwarenessState{e.clock, e.state, peer};
      } else if (owned < kAwarenessClientsPerPeer) {
        awareness_[e.clientId] = AwarenessState{e.clock, e.state, peer};
        ++owned;
      } else {
        continue;
      }
      accepted.push_back(std::move(e));
    }
    if (!accepted.empty()) broadcast(peer, frame(yjs::encodeAwareness(accepted)));
    return false;
  }

  switch (message->sync.step) {
    case yjs::SyncStep::Step1: {
      yjs::StateVector has;
      yjs::Bytes diff;
      try {
        has = yjs::decodeStateVector(message->sync.payload);
        // A peer that has nothing yet (it is opening the slate) lacks the whole state.
        if (std::ranges::all_of(has, [](const auto& entry) { return entry.second == 0; })) {
          peers_.at(peer).peer->send(wholeStateFrame());
          return false;
        }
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
  if (mayWrite_ && !mayWrite_(userOf(from))) return false;
  yjs::DecodedUpdate decoded;
  try {
    decoded = yjs::decodeUpdate(update, kUpdateLimits);
  } catch (const yjs::DecodeError&) {
    return false;
  }
  // Peers resend what the service has (every step 2 carries the whole delete set): only news is
  // kept and relayed.
  bool growth = false;
  for (const auto& s : decoded.structs) {
    if (s.kind == yjs::StructKind::Skip) continue;
    auto known = known_.find(s.id.client);
    growth = growth || s.end() > (known == known_.end() ? 0 : known->second);
  }
  std::size_t newRanges = 0;
  for (const auto& [client, ranges] : decoded.deleteSet) {
    for (const auto& r : ranges) newRanges += knownDeletes_.covers(client, r.clock, r.length) ? 0 : 1;
  }
  if (newRanges > kMaxNewDeleteRanges) return false;
  if (!growth && newRanges == 0) return false;
  if (growth && documentBytes_ + update.size() > maxDocumentBytes_) {
    // Sent again it would be refused again: the client is told why and stops.
    if (auto it = peers_.find(from); it != peers_.end())
      it->second.peer->close(kCloseSlateFull, "slate full");
    return false;
  }

  // Stored first: what could not be stored is not seen, so that the next copy of it is news.
  store_->append(update);
  ++storedUpdates_;
  for (const auto& s : decoded.structs) {
    if (s.kind == yjs::StructKind::Skip) continue;
    auto& next = known_[s.id.client];
    if (s.id.clock <= next) next = std::max(next, s.end());
  }
  for (const auto& [client, ranges] : decoded.deleteSet) {
    for (const auto& r : ranges) knownDeletes_.add(client, r.clock, r.length);
  }
  pending_.push_back(update);
  documentBytes_ += update.size();
  syncStep1Frame_.reset();
  wholeStateFrame_.reset();
  broadcast(from, frame(yjs::encodeSyncUpdate(update)));
  if (storedUpdates_ > kCompactAfter) {
    try {
      compact();
    } catch (const std::exception&) {
      // The stored rows stay as they were (one transaction); the next append tries again.
    }
  }
  return true;
}

void SlateRoom::leave(const Peer* peer) {
  if (peers_.erase(peer) == 0) return;
  std::vector<yjs::AwarenessEntry> removed;
  for (auto it = awareness_.begin(); it != awareness_.end();) {
    if (it->second.owner == peer) {
      // With the clock the client last had, as for any remote removal: its own next state (one
      // clock further) must still be news to the others when it comes back.
      removed.push_back({it->first, it->second.clock, "null"});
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
