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

class EventHub {
 public:
  using Listener = std::function<void(const Event&)>;
  void subscribe(Listener listener) { listeners_.push_back(std::move(listener)); }
  void publish(const Event& event) const {
    for (const auto& l : listeners_) l(event);
  }

 private:
  std::vector<Listener> listeners_;
};

}  // namespace zelto
