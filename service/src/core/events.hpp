// Realtime events raised by REST operations. The realtime module subscribes and delivers them to
// the open sockets; until one subscribes, publishing does nothing.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zelto {

struct Event {
  std::string orgId;
  std::string type;       // "message.created", "presence.status", ...
  std::string channelId;  // set: only that channel's members receive it (and it is in the envelope)
  std::vector<std::string> userIds;  // set: only these users receive it (takes precedence)
  nlohmann::json data;               // the payload as the author sees it
  // When set, the payload for one recipient (e.g. `reacted_by_me` differs per user).
  std::function<nlohmann::json(const std::string& userId)> dataFor;

  nlohmann::json envelopeFor(const std::string& userId) const {
    nlohmann::json e{{"type", type}, {"data", dataFor ? dataFor(userId) : data}};
    if (!channelId.empty()) e["channel_id"] = channelId;
    return e;
  }
};

// A grant that ended while sockets it admitted may still be open; the socket modules close them.
struct Revocation {
  enum class Kind {
    Session,        // signed out: `sessionId`
    ChannelMember,  // `userId` left or was removed from `channelId`
    Channel,        // `channelId` was deleted
  };
  Kind kind;
  std::string sessionId;
  std::string channelId;
  std::string userId;
};

// Listeners of one kind of news; publishing runs them in the order they subscribed.
template <class T>
class Listeners {
 public:
  using Listener = std::function<void(const T&)>;
  void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }
  void publish(const T& news) const {
    for (const auto& l : listeners_) l(news);
  }

 private:
  std::vector<Listener> listeners_;
};

using EventHub = Listeners<Event>;
using RevocationHub = Listeners<Revocation>;

}  // namespace zelto
