#include "api/messageRecords.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "http/request.hpp"

namespace zelto::api {

bool MessageRecord::reactedBy(const std::string& viewerId) const {
  for (const auto& r : reactions)
    for (const auto& u : r.userIds)
      if (u == viewerId) return true;
  return false;
}

std::vector<MessageRecord> loadMessages(App& app, const std::vector<std::string>& ids) {
  std::vector<MessageRecord> out;
  if (ids.empty()) return out;
  const std::string idList = nlohmann::json(ids).dump();
  std::unordered_map<std::string, std::size_t> byId;
  byId.reserve(ids.size());
  {
    auto st = app.db.query(
        "SELECT m.id, m.channel_id, c.organization_id, c.type, c.name, m.author_id,"
        " coalesce(nullif(u.full_name, ''), u.email), u.image, m.body, m.created_at, m.edited_at,"
        " m.parent_message_id, m.reply_count, m.thread_last_reply_at, m.is_pinned, m.pinned_at, m.client_msg_id"
        " FROM messages m JOIN users u ON u.id = m.author_id JOIN channels c ON c.id = m.channel_id"
        " WHERE m.id IN (SELECT value FROM json_each(?))",
        idList);
    std::vector<MessageRecord> found;
    while (st.step()) {
      MessageRecord m;
      m.id = st.text(0);
      m.channelId = st.text(1);
      m.orgId = st.text(2);
      m.channelType = st.text(3);
      m.channelName = st.optText(4);
      m.authorId = st.text(5);
      m.authorName = st.optText(6);
      m.authorImage = st.optText(7);
      m.body = st.text(8);
      m.createdAt = st.text(9);
      m.editedAt = st.optText(10);
      m.parentId = st.optText(11);
      m.replyCount = st.integer(12);
      m.threadLastReplyAt = st.optText(13);
      m.pinned = st.integer(14) != 0;
      m.pinnedAt = st.optText(15);
      m.clientMsgId = st.optText(16);
      byId.emplace(m.id, found.size());
      found.push_back(std::move(m));
    }
    auto reactions = app.db.query(
        "SELECT message_id, emoji, user_id FROM reactions WHERE message_id IN (SELECT value FROM json_each(?))"
        " ORDER BY created_at, user_id",
        idList);
    while (reactions.step()) {
      auto it = byId.find(reactions.text(0));
      if (it == byId.end()) continue;
      auto& list = found[it->second].reactions;
      const std::string emoji = reactions.text(1);
      auto r = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.emoji == emoji; });
      if (r == list.end()) r = list.insert(list.end(), MessageRecord::Reaction{emoji, {}});
      r->userIds.push_back(reactions.text(2));
    }
    auto attachments = app.db.query(
        "SELECT message_id, id, filename, mime_type, size FROM attachments"
        " WHERE message_id IN (SELECT value FROM json_each(?)) ORDER BY created_at, id",
        idList);
    while (attachments.step()) {
      auto it = byId.find(attachments.text(0));
      if (it == byId.end()) continue;
      found[it->second].attachments.push_back(
          {attachments.text(1), attachments.text(2), attachments.text(3), attachments.integer(4)});
    }
    out.reserve(found.size());
    for (const auto& id : ids) {
      auto it = byId.find(id);
      if (it == byId.end()) continue;
      out.push_back(std::move(found[it->second]));
      byId.erase(it);  // an id asked for twice is answered once
    }
  }
  return out;
}

MessageRecord loadMessage(App& app, const std::string& messageId) {
  auto list = loadMessages(app, {messageId});
  if (list.empty()) http::fail(404, "Message not found.");
  return std::move(list[0]);
}

void writeMessage(JsonWriter& w, const MessageRecord& m, const std::string& viewerId) {
  w.beginObject()
      .key("id")
      .string(m.id)
      .key("channel_id")
      .string(m.channelId)
      .key("organization_id")
      .string(m.orgId)
      .key("author_id")
      .string(m.authorId)
      .key("author_name")
      .string(m.authorName)
      .key("author_image")
      .string(m.authorImage)
      .key("body")
      .string(m.body)
      .key("created_at")
      .string(m.createdAt)
      .key("edited_at")
      .string(m.editedAt)
      .key("parent_message_id")
      .string(m.parentId)
      .key("reply_count")
      .number(m.replyCount)
      .key("thread_last_reply_at")
      .string(m.threadLastReplyAt)
      .key("is_pinned")
      .boolean(m.pinned)
      .key("pinned_at")
      .string(m.pinnedAt)
      .key("client_msg_id")
      .string(m.clientMsgId);
  w.key("reactions").beginArray();
  for (const auto& r : m.reactions) {
    bool mine = false;
    w.beginObject().key("emoji").string(r.emoji).key("count").number(static_cast<std::int64_t>(r.userIds.size()));
    w.key("user_ids").beginArray();
    for (const auto& u : r.userIds) {
      w.string(u);
      mine = mine || u == viewerId;
    }
    w.endArray().key("reacted_by_me").boolean(mine).endObject();
  }
  w.endArray().key("attachments").beginArray();
  for (const auto& a : m.attachments) {
    w.beginObject()
        .key("id")
        .string(a.id)
        .key("filename")
        .string(a.filename)
        .key("mime_type")
        .string(a.mimeType)
        .key("size")
        .number(a.size)
        .key("url")
        .string("/api/v1/attachments/" + a.id)
        .endObject();
  }
  w.endArray().endObject();
}

std::string messageText(const MessageRecord& m, const std::string& viewerId) {
  std::string out;
  out.reserve(512 + m.body.size());
  JsonWriter w(out);
  writeMessage(w, m, viewerId);
  return out;
}

std::string messagesText(App& app, const std::vector<std::string>& ids, const std::string& viewerId) {
  const auto messages = loadMessages(app, ids);
  std::string out;
  out.reserve(messages.size() * 640);
  JsonWriter w(out);
  w.beginArray();
  for (const auto& m : messages) writeMessage(w, m, viewerId);
  w.endArray();
  return out;
}

std::string messageHitsText(App& app, const std::vector<std::string>& ids, const std::string& viewerId) {
  const auto messages = loadMessages(app, ids);
  std::string out;
  JsonWriter w(out);
  w.beginArray();
  for (const auto& m : messages) {
    w.beginObject().key("channel_name").string(m.channelName).key("channel_type").string(m.channelType);
    w.key("message");
    writeMessage(w, m, viewerId);
    w.endObject();
  }
  w.endArray();
  return out;
}

MessageRecord publishMessageEvent(App& app, const std::string& orgId, const std::string& channelId,
                                  const std::string& type, const std::string& messageId) {
  auto record = std::make_shared<const MessageRecord>(loadMessage(app, messageId));
  Event e;
  e.orgId = orgId;
  e.type = type;
  e.channelId = channelId;
  e.dataText = std::make_shared<const std::string>(messageText(*record, {}));
  if (!record->reactions.empty()) {
    e.dataTextFor = [record](const std::string& viewer) -> std::optional<std::string> {
      if (!record->reactedBy(viewer)) return std::nullopt;
      return messageText(*record, viewer);
    };
  }
  app.events.publish(e);
  return *record;
}

}  // namespace zelto::api
