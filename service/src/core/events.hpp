// The service's in-process publish/subscribe: realtime events raised by REST operations (the
// realtime module subscribes and delivers them to the open sockets; until one subscribes,
// publishing does nothing) and ended grants (the socket modules close what they admitted).
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

struct Event {
  std::string orgId;
  std::string type;       // "message.created", "presence.status", ...
  std::string channelId;  // set: only that channel's members receive it (and it is in the envelope)
  std::vector<std::string> userIds;  // set: only these users receive it (takes precedence)
  nlohmann::json data;               // the payload, unless `dataText` is set
  // The payload already written as JSON text (a message rendered once for everyone).
  std::shared_ptr<const std::string> dataText;
  // A recipient's own payload where it differs from the shared one (messages carry
  // `reacted_by_me`); nullopt for everyone who gets the shared one.
  std::function<std::optional<std::string>(const std::string& userId)> dataTextFor;

  // The payload everyone shares, as JSON text.
  std::string sharedData() const { return dataText ? *dataText : data.dump(); }
  // The frame a socket receives: {"type", "channel_id"?, "data"}.
  std::string envelope(std::string_view payload) const;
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

// A bus for one kind of news: publishing runs the subscribers in the order they subscribed.
template <class T>
class Bus {
 public:
  using Listener = std::function<void(const T&)>;
  void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }
  void publish(const T& news) const {
    for (const auto& l : listeners_) l(news);
  }

 private:
  std::vector<Listener> listeners_;
};

using EventBus = Bus<Event>;
using RevocationBus = Bus<Revocation>;

}  // namespace zelto
