// The realtime hub: which user has which sockets open in which organisation, and who receives an
// event. Free of Beast so that it can be tested with fake connections; like every handler of the
// service it runs on the one I/O thread, so it needs no locking.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/events.hpp"

namespace zelto::realtime {

// One open realtime socket as the hub sees it.
class Connection {
 public:
  virtual ~Connection() = default;
  // Queues one text frame; frames are shared between the recipients of one event. Neither call
  // may re-enter the hub: a socket that fails is removed later, from its own handler.
  virtual void send(std::shared_ptr<const std::string> frame) = 0;
  virtual void close(std::uint16_t code, std::string_view reason) = 0;
};

// An event for one organisation; `channelId` empty for organisation-wide events.
Event makeEvent(std::string orgId, std::string type, std::string channelId, nlohmann::json data);

class Hub {
 public:
  using Clock = std::chrono::steady_clock;
  // User ids of a channel's members; empty when the channel is not in the organisation.
  using ChannelMembers =
      std::function<std::vector<std::string>(const std::string& orgId, const std::string& channelId)>;

  // A socket that sends nothing (not even "presence.ping") for this long is closed.
  static constexpr std::chrono::seconds kIdleLimit{90};
  static constexpr std::size_t kMaxIdLength = 128;

  explicit Hub(ChannelMembers channelMembers) : channelMembers_(std::move(channelMembers)) {}

  // A user's first socket in an organisation announces "presence.online" to the organisation.
  // `sessionId` is the sign-in session that admitted it: signing out closes the socket.
  void add(const std::shared_ptr<Connection>& connection, const std::string& orgId, const std::string& userId,
           Clock::time_point now, const std::string& sessionId = {});
  // A user's last socket closing announces "presence.offline".
  void remove(const Connection* connection);
  // A frame from the client: "presence.ping" refreshes liveness, "typing" is relayed to the
  // channel's other members; anything else (or anything malformed) is ignored.
  void receive(const Connection* connection, std::string_view frame, Clock::time_point now);
  // Closes the sockets idle for longer than kIdleLimit; answers how many.
  std::size_t closeIdle(Clock::time_point now);
  // Closes the sockets a session admitted (its user signed out), with `code`.
  void closeSession(const std::string& sessionId, std::uint16_t code);

  // Delivers an event: to `userIds` when set, else to the channel's members when the event names
  // a channel, else to everyone connected in the organisation.
  void deliver(const Event& event);

  // Sends one frame as it is to every socket of the organisation (the fan-out benchmark's baseline).
  void broadcast(const std::string& orgId, const std::shared_ptr<const std::string>& frame);

  std::vector<std::string> onlineUsers(const std::string& orgId) const;
  std::size_t connectionCount() const { return connections_.size(); }

 private:
  struct Entry {
    // Not owned: a socket lives by its own pending I/O, so that stopping the server frees every
    // socket while the I/O machinery still exists.
    std::weak_ptr<Connection> connection;
    std::string orgId;
    std::string userId;
    Clock::time_point lastSeen;
    std::string sessionId;
  };
  // Removes the sockets that `pick` selects from the hub, then closes each with `code`.
  std::size_t closeWhere(const std::function<bool(const Entry&)>& pick, std::uint16_t code,
                         std::string_view reason);
  void sendToUsers(const Event& event, const std::vector<std::string>& userIds,
                   const std::string& except = {});

  ChannelMembers channelMembers_;
  std::unordered_map<const Connection*, Entry> connections_;
  // organisation -> user -> that user's sockets
  std::map<std::string, std::map<std::string, std::vector<const Connection*>>, std::less<>> byOrg_;
};

}  // namespace zelto::realtime
