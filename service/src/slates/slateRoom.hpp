// One slate's live document on the service: the merged Yjs state, the sockets editing it, and
// their awareness states. Speaks the y-protocols sync and awareness messages; free of sockets and
// storage so that it can be tested on its own (both come in through the interfaces below).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/closeCodes.hpp"
#include "slates/knownDeletes.hpp"
#include "yjs/protocol.hpp"
#include "yjs/update.hpp"

namespace zelto::slates {

class Peer {
 public:
  virtual ~Peer() = default;
  virtual void send(std::shared_ptr<const std::string> frame) = 0;  // one binary message
  virtual void close(std::uint16_t code, std::string_view reason) = 0;
};

// Where a room keeps its document: a compacted state plus the updates received since.
class DocumentStore {
 public:
  virtual ~DocumentStore() = default;
  // Everything stored for the document, compacted state first (empty when nothing is stored).
  virtual std::vector<yjs::Bytes> load() = 0;
  virtual void append(const yjs::Bytes& update) = 0;
  // Replaces everything stored with one merged state.
  virtual void replace(const yjs::Bytes& state) = 0;
};

class SlateRoom {
 public:
  // After this many stored updates the room merges them into the state (storage stays bounded).
  static constexpr std::size_t kCompactAfter = 64;
  // One incoming update may hold at most this much (a whole message is at most 1 MiB anyway);
  // anything larger is refused before it is looked at further. Every sync step 2 carries the
  // whole delete set of a document's history, so deletions count against their budget only
  // where the room does not know them yet (kMaxNewDeleteRanges).
  static constexpr yjs::DecodeLimits kUpdateLimits{50'000, SIZE_MAX};
  static constexpr std::size_t kMaxNewDeleteRanges = 50'000;
  // The stored document may grow to this; an update that would take it further is refused and
  // its socket closed with kCloseSlateFull. Deletions are still taken. Well below the socket's
  // queue limit, so that the whole state always reaches a newcomer.
  static constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;
  // Awareness clients one socket may speak for (a client introduces itself only).
  static constexpr std::size_t kAwarenessClientsPerPeer = 16;

  // Whether a user may change the document (read-only users still receive it).
  using WritePermission = std::function<bool(const std::string& userId)>;

  // Loads the stored document; throws when the store cannot be read at all.
  explicit SlateRoom(std::unique_ptr<DocumentStore> store, WritePermission mayWrite = {},
                     std::size_t maxDocumentBytes = kMaxDocumentBytes);

  // A new socket: it receives the service's sync step 1 (so that it answers with what only it
  // has, such as offline edits) and the awareness states of the others.
  void join(const std::shared_ptr<Peer>& peer, const std::string& userId);
  // A message from a socket; answers whether the document changed. Malformed input, updates
  // beyond kUpdateLimits and updates from users who may not write are ignored; an update that
  // would grow the document past its limit closes the socket (kCloseSlateFull).
  bool receive(const Peer* peer, std::string_view frame);
  // A socket went away: the others are told its awareness states are gone.
  void leave(const Peer* peer);

  std::size_t peerCount() const { return peers_.size(); }
  bool hasUser(const std::string& userId) const;
  const std::string& userOf(const Peer* peer) const;
  // The whole document as one update (merging what came in since the last merge).
  const yjs::Bytes& state();
  // Merges and stores the state as one record; never when some stored record could not be read
  // (the merged state would lack it, and replacing the records would lose it for good).
  void compact();
  bool damaged() const { return damaged_; }
  // What the document takes now: its merged state and the updates since (an upper bound).
  std::size_t documentBytes() const { return documentBytes_; }

 private:
  bool applyUpdate(const Peer* from, const yjs::Bytes& update);
  // Frames of the current state, encoded once and sent to every socket that joins until the
  // document changes: a large document is not decoded and encoded again for each newcomer.
  std::shared_ptr<const std::string> syncStep1Frame();
  std::shared_ptr<const std::string> wholeStateFrame();
  void broadcast(const Peer* except, std::shared_ptr<const std::string> frame);

  struct PeerEntry {
    std::shared_ptr<Peer> peer;
    std::string userId;
  };
  struct AwarenessState {
    std::uint64_t clock = 0;
    std::string state;
    const Peer* owner = nullptr;
  };

  std::unique_ptr<DocumentStore> store_;
  WritePermission mayWrite_;
  std::size_t maxDocumentBytes_;
  std::size_t documentBytes_ = 0;
  yjs::Bytes state_;
  std::vector<yjs::Bytes> pending_;  // received since state_ was merged (and stored as such)
  std::shared_ptr<const std::string> syncStep1Frame_;   // of the current state; null once it changes
  std::shared_ptr<const std::string> wholeStateFrame_;  // likewise
  std::size_t storedUpdates_ = 0;
  bool damaged_ = false;       // a stored record could not be read
  yjs::StateVector known_;     // contiguous clocks seen, to tell new edits from repeats
  KnownDeletes knownDeletes_;  // deletions seen, likewise
  std::map<const Peer*, PeerEntry> peers_;
  std::map<std::uint64_t, AwarenessState> awareness_;
};

}  // namespace zelto::slates
