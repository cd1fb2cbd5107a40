/*
 * Loads messages in bulk and turns them into JSON for a viewer. Rows come from one shared column
 * list, either by id or as a page of a channel, and a second step attaches reactions and
 * attachments to the whole batch. The writers then stream the records into a string, computing the
 * viewer's own reaction flag as they go. Publishing an event loads the record once and shares it
 * between the common payload and the per-viewer ones.
 */
#include "api/messageRecords.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "http/request.hpp"

namespace zelto::api {

// Scans all reactions on the message. publishMessageEvent uses the answer to decide whether a
// viewer needs a payload of their own.
bool MessageRecord::reactedBy(const std::string& viewerId) const {
  for (const auto& r : reactions)
    for (const auto& u : r.userIds)
      if (u == viewerId) return true;
  return false;
}

namespace {

// The columns of a message row: the message with its author's name and picture and its channel.
constexpr const char* kMessageRow =
    "SELECT m.id, m.channel_id, c.organization_id, c.type, c.name, m.author_id,"
    " coalesce(nullif(u.full_name, ''), u.email), u.image, m.body, m.created_at, m.edited_at,"
    " m.parent_message_id, m.reply_count, m.thread_last_reply_at, m.is_pinned, m.pinned_at, m.client_msg_id"
    " FROM messages m JOIN users u ON u.id = m.author_id JOIN channels c ON c.id = m.channel_id ";

// Reads columns by position, so the indexes must follow the order in kMessageRow; a column added
// in the middle there shifts every later index here. Reactions and attachments stay empty until
// addReactionsAndAttachments runs.
MessageRecord readRow(db::Statement& st) {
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
  return m;
}

// Fills in the reactions and attachments of `messages`, one query per table. Message ids are
// ordered by time, so the rows of these messages lie in one range of each table's message index:
// one seek and a short scan instead of a lookup per message.
void addReactionsAndAttachments(App& app, std::vector<MessageRecord>& messages) {
  // front() below needs at least one element.
  if (messages.empty()) return;
  // Keys are views of the ids inside `messages` and values point at its elements, so the vector
  // must not grow, shrink or be reordered while this map is in use.
  std::unordered_map<std::string_view, MessageRecord*> byId;
  byId.reserve(messages.size());
  std::string_view lowest = messages.front().id, highest = lowest;
  for (auto& m : messages) {
    byId.emplace(m.id, &m);
    lowest = std::min<std::string_view>(lowest, m.id);
    highest = std::max<std::string_view>(highest, m.id);
  }
  const std::string from(lowest), to(highest);
  struct ReactionRow {
    MessageRecord* message;
    std::string emoji, userId, createdAt;
  };
  std::vector<ReactionRow> rows;
  auto reactions = app.db.query(
      "SELECT message_id, emoji, user_id, created_at FROM reactions WHERE message_id BETWEEN ? AND ?", from,
      to);
  while (reactions.step()) {
    // The range may also cover messages that were not asked for: loading ids 1 and 9 also returns
    // the reactions of 5. The lookup drops those rows.
    auto it = byId.find(reactions.text(0));
    if (it != byId.end())
      rows.push_back({it->second, reactions.text(1), reactions.text(2), reactions.text(3)});
  }
  // In the order people reacted; an emoji is listed where it was first used.
  std::sort(rows.begin(), rows.end(), [](const ReactionRow& a, const ReactionRow& b) {
    return std::tie(a.createdAt, a.userId) < std::tie(b.createdAt, b.userId);
  });
  // Groups the sorted rows by emoji. Reactions 👍 by A, 🎉 by B and 👍 by C become 👍 [A, C] and 🎉
  // [B]. insert returns a fresh iterator, which matters because growing the list invalidates the
  // old one.
  for (auto& row : rows) {
    auto& list = row.message->reactions;
    auto r = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.emoji == row.emoji; });
    if (r == list.end()) r = list.insert(list.end(), MessageRecord::Reaction{std::move(row.emoji), {}});
    r->userIds.push_back(std::move(row.userId));
  }
  // Ordered across all messages, which also leaves each message's own list in order, because rows
  // are appended as they arrive.
  auto attachments = app.db.query(
      "SELECT message_id, id, filename, mime_type, size FROM attachments WHERE message_id BETWEEN ? AND ?"
      " ORDER BY created_at, id",
      from, to);
  while (attachments.step()) {
    auto it = byId.find(attachments.text(0));
    if (it == byId.end()) continue;
    it->second->attachments.push_back(
        {attachments.text(1), attachments.text(2), attachments.text(3), attachments.integer(4)});
  }
}

}  // namespace

// Fetches the rows in whatever order the database gives them, then walks `ids` to restore the
// requested order. Asking for [b, a, b, x] with x unknown answers [b, a].
std::vector<MessageRecord> loadMessages(App& app, const std::vector<std::string>& ids) {
  std::vector<MessageRecord> out;
  if (ids.empty()) return out;
  // The ids travel as one JSON array in a single parameter, so the SQL text is the same for any
  // number of them.
  auto st = app.db.query(std::string(kMessageRow) + "WHERE m.id IN (SELECT value FROM json_each(?))",
                         nlohmann::json(ids).dump());
  std::unordered_map<std::string, MessageRecord> found;
  found.reserve(ids.size());
  while (st.step()) {
    auto m = readRow(st);
    // Copied first because the next line moves `m` away, and its id with it.
    auto id = m.id;
    found.emplace(std::move(id), std::move(m));
  }
  out.reserve(found.size());
  for (const auto& id : ids) {
    auto it = found.find(id);
    if (it == found.end()) continue;
    out.push_back(std::move(it->second));
    found.erase(it);  // an id asked for twice is answered once
  }
  // Runs last, when `out` has its final size, since the helper keeps pointers to its elements.
  addReactionsAndAttachments(app, out);
  return out;
}

std::vector<MessageRecord> loadChannelPage(App& app, const std::string& channelId, const std::string& before,
                                           const std::string& beforeId, int limit) {
  // Newest first; (created_at, id) is the order, so a tie on created_at is resolved by id.
  auto st = before.empty()
                ? app.db.query(std::string(kMessageRow) +
                                   "WHERE m.channel_id = ? AND m.parent_message_id IS NULL"
                                   " ORDER BY m.created_at DESC, m.id DESC LIMIT ?",
                               channelId, limit)
                // As a row value the cursor bounds the index range, so a page deep in a long channel
                // costs what the first one does (an OR of the two cases would walk every newer
                // entry). An empty beforeId sorts before every id: then only created_at counts.
                : app.db.query(std::string(kMessageRow) +
                                   "WHERE m.channel_id = ? AND m.parent_message_id IS NULL"
                                   " AND (m.created_at, m.id) < (?, ?)"
                                   " ORDER BY m.created_at DESC, m.id DESC LIMIT ?",
                               channelId, before, beforeId, limit);
  std::vector<MessageRecord> out;
  // The limit must not be negative, as the cast would turn it into an enormous reservation. With
  // the cursor (T, "m5") the page starts with messages at time T whose id sorts below "m5" and
  // goes on to older ones, so neighbouring pages neither repeat nor skip a tie.
  out.reserve(static_cast<std::size_t>(limit));
  while (st.step()) out.push_back(readRow(st));
  addReactionsAndAttachments(app, out);
  return out;
}

// Goes through the list loader so that a single message carries the same fields as one in a list.
// Taking list[0] relies on fail not returning.
MessageRecord loadMessage(App& app, const std::string& messageId) {
  auto list = loadMessages(app, {messageId});
  if (list.empty()) http::fail(404, "Message not found.");
  return std::move(list[0]);
}

// Writes one complete object and leaves the writer ready for whatever follows, so it serves
// equally as a whole document, a list element or the value after a key. Everything written comes
// from the record apart from the viewer's reaction flag.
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
  // One pass over the user ids both writes them and finds out whether the viewer is among them,
  // which is why reacted_by_me comes after the list. The count is the length of that list.
  for (const auto& r : m.reactions) {
    bool mine = false;
    w.beginObject().key("emoji").string(r.emoji).key("count").number(
        static_cast<std::int64_t>(r.userIds.size()));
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
  // A starting reservation to spare reallocations, not a bound; the string still grows for long
  // lists of reactions or attachments.
  out.reserve(512 + m.body.size());
  JsonWriter w(out);
  writeMessage(w, m, viewerId);
  return out;
}

std::string messagesText(App& app, const std::vector<std::string>& ids, const std::string& viewerId) {
  return messagesText(loadMessages(app, ids), viewerId);
}

std::string messagesText(const std::vector<MessageRecord>& messages, const std::string& viewerId) {
  std::string out;
  // Two bytes for the brackets, then a rough size per message. One message with a 100-byte body
  // and two reactions reserves 2 + 600 + 100 + 300 = 1002 bytes. A low estimate costs a
  // reallocation, not correctness.
  std::size_t estimate = 2;
  for (const auto& m : messages)
    estimate += 600 + m.body.size() + 150 * (m.reactions.size() + m.attachments.size());
  out.reserve(estimate);
  JsonWriter w(out);
  w.beginArray();
  for (const auto& m : messages) writeMessage(w, m, viewerId);
  w.endArray();
  return out;
}

// Wraps each message with its channel's name and type, for lists that span channels. Both were
// already loaded with the message row, so no further query is needed.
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

// Call it after the change is stored, since the payload is read back from the database. A message
// that no longer exists ends in the 404 of loadMessage and nothing is published.
MessageRecord publishMessageEvent(App& app, const std::string& orgId, const std::string& channelId,
                                  const std::string& type, const std::string& messageId) {
  // Held by a shared pointer because the callback below keeps its own reference and may run after
  // this function has returned.
  auto record = std::make_shared<const MessageRecord>(loadMessage(app, messageId));
  Event e;
  e.orgId = orgId;
  e.type = type;
  e.channelId = channelId;
  e.dataText = std::make_shared<const std::string>(messageText(*record, {}));
  // Without reactions the text is the same for all viewers, so no per-viewer callback is set. With
  // them, the callback answers nullopt for people who did not react, and the message is written
  // again only for those who did.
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
