// Messages as the service sends them: loaded with one query per table for any number of
// messages (messages with their authors and channels, reactions, attachments) and written straight
// to JSON text for a viewer. Only `reacted_by_me` differs between viewers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/jsonWriter.hpp"

namespace zelto::api {

struct MessageRecord {
  struct Reaction {
    std::string emoji;
    std::vector<std::string> userIds;  // in the order they reacted
  };
  struct Attachment {
    std::string id;
    std::string filename;
    std::string mimeType;
    std::int64_t size = 0;
  };

  std::string id;
  std::string channelId;
  std::string orgId;
  std::string channelType;
  std::optional<std::string> channelName;
  std::string authorId;
  std::optional<std::string> authorName;
  std::optional<std::string> authorImage;
  std::string body;
  std::string createdAt;
  std::optional<std::string> editedAt;
  std::optional<std::string> parentId;
  std::int64_t replyCount = 0;
  std::optional<std::string> threadLastReplyAt;
  bool pinned = false;
  std::optional<std::string> pinnedAt;
  std::optional<std::string> clientMsgId;
  std::vector<Reaction> reactions;
  std::vector<Attachment> attachments;

  // Whether the viewer reacted at all (and so sees this message differently from others).
  bool reactedBy(const std::string& viewerId) const;
};

// The messages of `ids` in that order; unknown ids are left out.
std::vector<MessageRecord> loadMessages(App& app, const std::vector<std::string>& ids);
// A page of a channel's top-level messages, newest first, older than (before, beforeId) when given.
std::vector<MessageRecord> loadChannelPage(App& app, const std::string& channelId, const std::string& before,
                                           const std::string& beforeId, int limit);
// One message, or a 404.
MessageRecord loadMessage(App& app, const std::string& messageId);

// The `Message` record as `viewerId` sees it.
void writeMessage(JsonWriter& w, const MessageRecord& m, const std::string& viewerId);
std::string messageText(const MessageRecord& m, const std::string& viewerId);
// A JSON list of messages (of `ids`, in that order).
std::string messagesText(App& app, const std::vector<std::string>& ids, const std::string& viewerId);
std::string messagesText(const std::vector<MessageRecord>& messages, const std::string& viewerId);
// A JSON list of `MessageHit` records: {channel_name, channel_type, message}.
std::string messageHitsText(App& app, const std::vector<std::string>& ids, const std::string& viewerId);

// Publishes a message event whose payload is the message as each recipient sees it: written once
// for everyone who reacted to nothing on it, once more for each who did. Answers the record.
MessageRecord publishMessageEvent(App& app, const std::string& orgId, const std::string& channelId,
                                  const std::string& type, const std::string& messageId);

}  // namespace zelto::api
