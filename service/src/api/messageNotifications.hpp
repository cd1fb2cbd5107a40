// The notifications a new message raises: one per person — a mention, else a reply to their
// thread, else a direct message — honouring each member's notification preference and mute.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"

namespace zelto::api {

// A stored notification, handed on (to push delivery) once its transaction has committed.
struct CreatedNotification {
  std::string userId;
  nlohmann::json record;  // {title, body, payload: {channel_id, message_id}}
};

// Stores the notifications of a message just inserted (inside the sender's transaction) and
// answers them.
std::vector<CreatedNotification> notifyForMessage(App& app, const std::string& orgId,
                                                  const std::string& channelId, const std::string& messageId,
                                                  const std::string& authorId, const std::string& body,
                                                  const std::optional<std::string>& parentId);

}  // namespace zelto::api
