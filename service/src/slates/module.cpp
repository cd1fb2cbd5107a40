#include "slates/module.hpp"

#include <iostream>
#include <map>

#include "core/app.hpp"
#include "core/closeCodes.hpp"
#include "core/crypto.hpp"
#include "realtime/webSocket.hpp"
#include "slates/slateRoom.hpp"
#include "slates/sqliteDocumentStore.hpp"

namespace zelto::slates {

namespace {

using Clock = std::chrono::steady_clock;

// "Someone is editing" at most this often per user and slate.
constexpr auto kEditingInterval = std::chrono::seconds(1);
// An editor who stopped typing this long ago has "made changes".
constexpr auto kQuietAfter = std::chrono::seconds(5);

// Not owning the socket: it lives by its own pending I/O (see the realtime hub).
class SocketPeer : public Peer {
 public:
  SocketPeer(const std::shared_ptr<realtime::WebSocket>& socket, Grant grant,
             std::shared_ptr<const void> place)
      : grant(std::move(grant)), place(std::move(place)), socket_(socket) {}
  const Grant grant;                        // who opened it, in which sign-in session
  const std::shared_ptr<const void> place;  // its user's socket place, given back with the peer
  Clock::time_point lastSeen = Clock::now();
  void send(std::shared_ptr<const std::string> frame) override {
    if (auto s = socket_.lock()) s->send(std::move(frame));
  }
  void close(std::uint16_t code, std::string_view reason) override {
    if (auto s = socket_.lock()) s->close(code, reason);
  }

 private:
  std::weak_ptr<realtime::WebSocket> socket_;
};

struct Editor {
  Clock::time_point lastEdit{};
  Clock::time_point lastEditingEvent{};
  bool dirty = false;  // changed text since the last "code_session.changed"
};

struct LiveSlate {
  std::string orgId;
  std::string channelId;
  std::unique_ptr<SlateRoom> room;
  std::map<const Peer*, std::shared_ptr<SocketPeer>> sockets;
  std::map<std::string, Editor> editors;  // by user id
  Clock::time_point lastStamp{};          // last_active_at written
};

class Slates {
 public:
  explicit Slates(App& app) : app_(app) {}

  realtime::Admission admit(const http::Request& request) {
    const auto token = Auth::requestToken(request, TokenFrom::HeaderOrQuery);
    const auto grant = token ? app_.auth.grantForAccessToken(*token) : std::nullopt;
    if (!grant) return {kCloseUnauthorized, {}, {}};
    const std::string orgId = request.param("orgId");
    const std::string sessionId = request.param("sessionId");
    const auto channelId = readableChannel(orgId, sessionId, grant->userId);
    if (!channelId) return {kCloseForbidden, {}, {}};
    auto place = app_.sockets.take(grant->userId);
    if (!place) return {kCloseTryAgainLater, "too many sockets", {}};
    startTicking();
    return {std::nullopt,
            {},
            [this, orgId, sessionId, channelId = *channelId, grant = *grant,
             place](std::shared_ptr<realtime::WebSocket> socket) {
              open(orgId, sessionId, channelId, grant, std::move(socket), place);
            }};
  }

  int activeConnections(const std::string& sessionId) const {
    auto it = live_.find(sessionId);
    return it == live_.end() ? 0 : static_cast<int>(it->second.room->peerCount());
  }

  // A deleted slate's sockets are told it is gone for good.
  void closeSession(const std::string& sessionId) {
    auto it = live_.find(sessionId);
    if (it == live_.end()) return;
    auto sockets = it->second.sockets;
    for (auto& [p, s] : sockets) s->close(kCloseForbidden, "slate deleted");
  }

  // A grant ended: the sockets it admitted close (the client stops retrying on these codes).
  void revoke(const Revocation& r) {
    std::vector<std::pair<std::shared_ptr<SocketPeer>, std::uint16_t>> closing;
    for (const auto& [sessionId, slate] : live_) {
      for (const auto& [p, socket] : slate.sockets) {
        const Grant& grant = socket->grant;
        switch (r.kind) {
          case Revocation::Kind::Session:
            if (grant.sessionId == r.sessionId) closing.emplace_back(socket, kCloseUnauthorized);
            break;
          case Revocation::Kind::Channel:
            if (slate.channelId == r.channelId) closing.emplace_back(socket, kCloseForbidden);
            break;
          case Revocation::Kind::ChannelMember:
            // Public channels stay readable (though no longer writable) to the organisation.
            if (slate.channelId == r.channelId && grant.userId == r.userId &&
                !readableChannel(slate.orgId, sessionId, grant.userId))
              closing.emplace_back(socket, kCloseForbidden);
            break;
        }
      }
    }
    for (const auto& [socket, code] : closing) socket->close(code, "access ended");
  }

 private:
  // The slate's channel when the user may read it (public channels: every organisation member).
  std::optional<std::string> readableChannel(const std::string& orgId, const std::string& sessionId,
                                             const std::string& userId) {
    auto st = app_.db.query(
        "SELECT c.id, c.type, EXISTS (SELECT 1 FROM channel_members m WHERE m.channel_id = c.id AND "
        "m.user_id = ?),"
        " EXISTS (SELECT 1 FROM org_members o WHERE o.organization_id = c.organization_id AND o.user_id = ?)"
        " FROM code_sessions s JOIN channels c ON c.id = s.channel_id WHERE s.id = ? AND c.organization_id = "
        "?",
        userId, userId, sessionId, orgId);
    if (!st.step()) return std::nullopt;
    const bool member = st.integer(2) != 0, orgMember = st.integer(3) != 0;
    if (!orgMember || (!member && st.text(1) != "public")) return std::nullopt;
    return st.text(0);
  }

  // Writing takes a member of a channel that is not archived; others may read along.
  bool writable(const std::string& channelId, const std::string& userId) {
    return app_.db.exists(
        "SELECT 1 FROM channels c JOIN channel_members m ON m.channel_id = c.id AND m.user_id = ?"
        " WHERE c.id = ? AND c.is_archived = 0",
        userId, channelId);
  }

  void open(const std::string& orgId, const std::string& sessionId, const std::string& channelId,
            const Grant& grant, std::shared_ptr<realtime::WebSocket> socket,
            std::shared_ptr<const void> place) {
    auto it = live_.find(sessionId);
    if (it == live_.end()) {
      // The room is loaded before it is listed: a room that fails to load leaves nothing behind.
      auto room = std::make_unique<SlateRoom>(
          makeSqliteDocumentStore(app_.db, sessionId),
          [this, channelId](const std::string& userId) { return writable(channelId, userId); });
      it = live_.emplace(sessionId, LiveSlate{orgId, channelId, std::move(room), {}, {}, {}}).first;
    }
    LiveSlate& slate = it->second;
    auto peer = std::make_shared<SocketPeer>(socket, grant, std::move(place));
    const Peer* raw = peer.get();
    slate.sockets[raw] = peer;
    socket->onMessage = [this, sessionId, raw](std::string_view frame) { receive(sessionId, raw, frame); };
    socket->onClosed = [this, sessionId, raw] { close(sessionId, raw); };
    slate.room->join(peer, grant.userId);
  }

  void receive(const std::string& sessionId, const Peer* peer, std::string_view frame) {
    auto it = live_.find(sessionId);
    if (it == live_.end()) return;
    LiveSlate& slate = it->second;
    if (auto s = slate.sockets.find(peer); s != slate.sockets.end()) s->second->lastSeen = Clock::now();
    // An update that cannot be stored throws: the socket closes (1011) and the client, once back,
    // sends it again in its sync step 2.
    if (!slate.room->receive(peer, frame)) return;
    const auto now = Clock::now();
    const std::string& userId = slate.room->userOf(peer);
    Editor& editor = slate.editors[userId];
    editor.lastEdit = now;
    editor.dirty = true;
    if (now - editor.lastEditingEvent >= kEditingInterval) {
      editor.lastEditingEvent = now;
      publish(sessionId, slate, "code_session.editing", userId);
    }
    if (now - slate.lastStamp >= std::chrono::seconds(1)) {
      slate.lastStamp = now;
      app_.db.run("UPDATE code_sessions SET last_active_at = ? WHERE id = ?", nowIso(), sessionId);
    }
  }

  void close(const std::string& sessionId, const Peer* peer) {
    auto it = live_.find(sessionId);
    if (it == live_.end()) return;
    LiveSlate& slate = it->second;
    const std::string userId = slate.room->userOf(peer);
    slate.room->leave(peer);
    slate.sockets.erase(peer);
    // The editor left: their changes are announced now rather than after the quiet period.
    if (!slate.room->hasUser(userId)) {
      auto editor = slate.editors.find(userId);
      if (editor != slate.editors.end()) {
        if (editor->second.dirty) publish(sessionId, slate, "code_session.changed", userId);
        slate.editors.erase(editor);
      }
    }
    if (slate.room->peerCount() == 0) {
      try {
        slate.room->compact();
      } catch (const std::exception& e) {
        std::cerr << "slate " << sessionId << ": could not compact: " << e.what() << "\n";
      }
      if (slate.room->damaged())
        std::cerr << "slate " << sessionId << ": some stored updates could not be read; kept as they are\n";
      live_.erase(it);
    }
  }

  void tick() {
    const auto now = Clock::now();
    // Sockets silent for too long are closed (an open page renews its presence well within it).
    std::vector<std::shared_ptr<SocketPeer>> idle;
    for (const auto& [sessionId, slate] : live_) {
      for (const auto& [p, socket] : slate.sockets) {
        if (now - socket->lastSeen > app_.config.slateIdleLimit) idle.push_back(socket);
      }
    }
    for (const auto& socket : idle) socket->close(kCloseNormal, "idle");
    for (auto& [sessionId, slate] : live_) {
      for (auto& [userId, editor] : slate.editors) {
        if (editor.dirty && now - editor.lastEdit >= kQuietAfter) {
          editor.dirty = false;
          publish(sessionId, slate, "code_session.changed", userId);
        }
      }
    }
  }

  // To the channel's members other than the editor.
  void publish(const std::string& sessionId, const LiveSlate& slate, const char* type,
               const std::string& userId) {
    const auto title = app_.db.text("SELECT title FROM code_sessions WHERE id = ?", sessionId);
    if (!title) return;  // deleted meanwhile
    Event e;
    e.orgId = slate.orgId;
    e.type = type;
    e.channelId = slate.channelId;
    e.data = {{"user_id", userId}, {"session_id", sessionId}, {"title", *title}};
    auto members = app_.db.query("SELECT user_id FROM channel_members WHERE channel_id = ? AND user_id <> ?",
                                 slate.channelId, userId);
    while (members.step()) e.userIds.push_back(members.text(0));
    if (e.userIds.empty()) return;
    app_.events.publish(e);
  }

  void startTicking() {
    if (ticking_ || !app_.server) return;
    ticking_ = true;
    realtime::runEvery(*app_.server, std::chrono::seconds(1), [this] { tick(); });
  }

  App& app_;
  std::map<std::string, LiveSlate> live_;
  bool ticking_ = false;
};

}  // namespace

void registerSlates(App& app) {
  addDocumentStoreMigrations(app.db);
  auto slates = std::make_shared<Slates>(app);
  app.activeConnections = [slates](const std::string& sessionId) {
    return slates->activeConnections(sessionId);
  };
  app.revocations.subscribe([slates](const Revocation& r) { slates->revoke(r); });
  app.events.subscribe([slates](const Event& e) {
    if (e.type == "code_session.deleted" && e.data.is_object() && e.data.contains("session_id") &&
        e.data["session_id"].is_string()) {
      slates->closeSession(e.data["session_id"].get<std::string>());
    }
  });
  realtime::WebSocketOptions options;
  options.binary = true;
  // One message is one update; a larger one is refused at the socket (close 1009).
  options.maxMessageBytes = 1024 * 1024;
  // Room for the whole document (a newcomer receives it at once) several times over.
  options.maxQueuedBytes = 4 * SlateRoom::kMaxDocumentBytes;
  app.router.addWebSocket("/api/v1/organizations/{orgId}/code-sessions/{sessionId}/ws",
                          realtime::webSocketHandler(options, [slates](const http::Request& request) {
                            return slates->admit(request);
                          }));
}

}  // namespace zelto::slates
