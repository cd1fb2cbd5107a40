/*
 * Keeps open sockets in two maps that must agree: `connections_` holds the details of each socket,
 * `byOrg_` groups the same pointers by organisation and user. `add` and `remove` change both and
 * announce presence when a user's list gains its first socket or loses its last. Events come in
 * through `deliver`, which picks the recipients, and go out through `sendToUsers`; `receive` feeds
 * typing into the same path. Both ways of closing sockets go through `closeWhere`.
 */
#include "realtime/hub.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/closeCodes.hpp"

namespace zelto::realtime {

using nlohmann::json;

Event makeEvent(std::string orgId, std::string type, std::string channelId, nlohmann::json data) {
  Event e;
  e.orgId = std::move(orgId);
  e.type = std::move(type);
  e.channelId = std::move(channelId);
  e.data = std::move(data);
  return e;
}

void Hub::add(const std::shared_ptr<Connection>& connection, const std::string& orgId,
              const std::string& userId, Clock::time_point now, const std::string& sessionId) {
  // The entry comes before the announcement below, because `sendToUsers` looks up each listed
  // pointer here with `at`, which throws when it is absent.
  connections_[connection.get()] = Entry{connection, orgId, userId, now, sessionId};
  auto& sockets = byOrg_[orgId][userId];
  sockets.push_back(connection.get());
  // A second tab of the same user stays silent. The user is already listed, so the new socket gets
  // the announcement too.
  if (sockets.size() == 1) {
    deliver(makeEvent(orgId, "presence.online", "", {{"user_id", userId}}));
  }
}

void Hub::remove(const Connection* connection) {
  auto it = connections_.find(connection);
  // Makes a second call harmless: `closeWhere` removes a socket first, and the socket's own close
  // handler calls `remove` again later.
  if (it == connections_.end()) return;
  // Copies, because erasing the entry destroys the strings it holds.
  const std::string orgId = it->second.orgId;
  const std::string userId = it->second.userId;
  connections_.erase(it);
  auto org = byOrg_.find(orgId);
  if (org == byOrg_.end()) return;
  auto user = org->second.find(userId);
  if (user == org->second.end()) return;
  std::erase(user->second, connection);
  if (!user->second.empty()) return;
  // Empty lists and organisations are dropped, so that the keys of `byOrg_` are exactly the users
  // online. The offline event below then reaches just those who remain.
  org->second.erase(user);
  if (org->second.empty()) byOrg_.erase(org);
  deliver(makeEvent(orgId, "presence.offline", "", {{"user_id", userId}}));
}

void Hub::receive(const Connection* connection, std::string_view frame, Clock::time_point now) {
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  // Set before parsing, so even a malformed frame keeps the socket from counting as idle.
  it->second.lastSeen = now;

  // With exceptions off, bad JSON gives a discarded value, which is not an object and so ends at
  // the next check.
  const json message = json::parse(frame, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return;
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string() || *type != "typing") return;

  const auto channel = message.find("channel_id");
  if (channel == message.end() || !channel->is_string()) return;
  const std::string channelId = channel->get<std::string>();
  if (channelId.empty() || channelId.size() > kMaxIdLength) return;
  json data{{"user_id", it->second.userId}};
  // A `thread_id` that is not a string is left out and typing is still relayed; an empty one or
  // one over 128 bytes drops the whole frame.
  if (const auto thread = message.find("thread_id"); thread != message.end() && thread->is_string()) {
    const auto threadId = thread->get<std::string>();
    if (threadId.empty() || threadId.size() > kMaxIdLength) return;
    data["thread_id"] = threadId;
  }

  // Only a member may announce typing in a channel, and only its members hear it.
  const std::string orgId = it->second.orgId;
  const std::string userId = it->second.userId;
  auto members = channelMembers_(orgId, channelId);
  if (std::find(members.begin(), members.end(), userId) == members.end()) return;
  // Passing the sender as `except` skips all of their sockets, other tabs included. The member
  // list is reused, which spares the second lookup `deliver` would make.
  sendToUsers(makeEvent(orgId, "typing", channelId, std::move(data)), members, userId);
}

std::size_t Hub::closeWhere(const std::function<bool(const Entry&)>& pick, std::uint16_t code,
                            std::string_view reason) {
  std::vector<std::shared_ptr<Connection>> picked;
  std::vector<const Connection*> gone;
  // Selects first and changes later, since `remove` erases from the map being walked. Sockets that
  // no longer exist are cleaned out too but not counted.
  for (const auto& [ptr, entry] : connections_) {
    if (!pick(entry)) continue;
    if (auto c = entry.connection.lock()) {
      picked.push_back(std::move(c));
    } else {
      gone.push_back(ptr);
    }
  }
  for (const auto* c : gone) remove(c);
  for (const auto& c : picked) {
    remove(c.get());
    c->close(code, reason);
  }
  return picked.size();
}

std::size_t Hub::closeIdle(Clock::time_point now) {
  // Strictly longer: a socket last heard from exactly 90 seconds ago stays open.
  return closeWhere([now](const Entry& e) { return now - e.lastSeen > kIdleLimit; }, kCloseNormal, "idle");
}

void Hub::closeSession(const std::string& sessionId, std::uint16_t code) {
  // `add` defaults to an empty session id, so an empty one here would match every socket that was
  // added without a session.
  if (sessionId.empty()) return;
  closeWhere([&](const Entry& e) { return e.sessionId == sessionId; }, code, "signed out");
}

void Hub::deliver(const Event& event) {
  if (!event.userIds.empty()) return sendToUsers(event, event.userIds);
  // A channel without members reaches nobody; it does not fall through to the whole organisation.
  if (!event.channelId.empty()) return sendToUsers(event, channelMembers_(event.orgId, event.channelId));
  auto org = byOrg_.find(event.orgId);
  if (org == byOrg_.end()) return;
  std::vector<std::string> everyone;
  for (const auto& [userId, sockets] : org->second) everyone.push_back(userId);
  sendToUsers(event, everyone);
}

void Hub::sendToUsers(const Event& event, const std::vector<std::string>& userIds,
                      const std::string& except) {
  auto org = byOrg_.find(event.orgId);
  if (org == byOrg_.end()) return;
  // One serialisation for everyone who gets the shared payload; own copies only where it differs.
  std::shared_ptr<const std::string> shared;
  // The shared frame is made when the first user needs it. With ten online recipients of whom two
  // have their own data, three envelopes are built: two own and one shared.
  std::vector<std::shared_ptr<Connection>> targets;
  for (const auto& userId : userIds) {
    if (userId == except) continue;
    auto user = org->second.find(userId);
    if (user == org->second.end()) continue;
    std::shared_ptr<const std::string> frame;
    if (event.dataTextFor) {
      if (auto own = event.dataTextFor(userId))
        frame = std::make_shared<const std::string>(event.envelope(*own));
    }
    if (!frame) {
      if (!shared) shared = std::make_shared<const std::string>(event.envelope(event.sharedData()));
      frame = shared;
    }
    // Collect first: sending may close a socket and change the maps.
    targets.clear();
    for (const auto* c : user->second) {
      if (auto live = connections_.at(c).connection.lock()) targets.push_back(std::move(live));
    }
    for (const auto& c : targets) c->send(frame);
  }
}

void Hub::broadcast(const std::string& orgId, const std::shared_ptr<const std::string>& frame) {
  std::vector<std::shared_ptr<Connection>> targets;
  for (const auto& [connection, entry] : connections_) {
    if (entry.orgId != orgId) continue;
    if (auto live = entry.connection.lock()) targets.push_back(std::move(live));
  }
  for (const auto& c : targets) c->send(frame);
}

std::vector<std::string> Hub::onlineUsers(const std::string& orgId) const {
  std::vector<std::string> out;
  auto org = byOrg_.find(orgId);
  if (org == byOrg_.end()) return out;
  for (const auto& [userId, sockets] : org->second) out.push_back(userId);
  return out;
}

}  // namespace zelto::realtime
