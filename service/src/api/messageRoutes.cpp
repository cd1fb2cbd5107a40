// Messages: paging, threads, sending (idempotent per client_msg_id), edits, deletes, pins,
// reactions, attachment removal, search, and the organisation-wide pinned and sent lists.
#include "api/common.hpp"
#include "api/messageNotifications.hpp"
#include "api/messageSearch.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"

namespace zelto::api {

namespace {

// The same limit applies to sending and editing, so an edit cannot grow a message beyond what a
// send accepts.
constexpr std::size_t kMaxBody = 40000;

// The few columns handlers need for their checks. parentId is set on a reply and empty on a
// message that stands in the channel itself.
struct MessageRow {
  std::string channelId;
  std::string authorId;
  std::optional<std::string> parentId;
};

// The message inside the channel (404 otherwise).
MessageRow requireMessage(App& app, const std::string& channelId, const std::string& messageId) {
  // Matching on the channel as well as the id is what ties the message to the access check, which
  // covered only the channel in the path. A message from another channel gets the same 404 as an
  // unknown id.
  auto st = app.db.query(
      "SELECT channel_id, author_id, parent_message_id FROM messages WHERE id = ? AND channel_id = ?",
      messageId, channelId);
  if (!st.step()) fail(404, "Message not found.");
  return {st.text(0), st.text(1), st.optText(2)};
}

// Separate from authorize so that editing can run it after its own checks; Need::Post includes it.
void requireWritable(const ChannelAccess& access) {
  if (access.archived) fail(403, "This channel is archived.");
}

// What a handler needs of its caller before it does anything else.
enum class Need {
  OrgMember,      // the organisation-wide lists
  ReadChannel,    // public channels: any organisation member; others: their members
  ChannelMember,  // acting in the channel
  Post,           // a member, and the channel is not archived
};

// The caller of a handler, checked against the organisation and channel of its path.
struct Call {
  // The user id is owned, but the two ids below are references, so a Call must not outlive the
  // strings they refer to.
  std::string me;
  const std::string& orgId;
  const std::string& channelId;  // empty for the organisation-wide lists
  ChannelAccess access;
};

// Identifies the user first, then applies the check that `need` asks for; a failed check ends the
// request before the handler does any work. For OrgMember `access` keeps its default value and
// says nothing about a channel.
Call authorize(App& app, const Request& req, Need need) {
  // Static because Call keeps a reference to it; a plain local would be gone once this function
  // returns.
  static const std::string kNoChannel;
  Call call{app.auth.requireUser(req),
            req.param("orgId"),
            need == Need::OrgMember ? kNoChannel : req.param("channelId"),
            {}};
  switch (need) {
    case Need::OrgMember:
      requireOrgMember(app, call.orgId, call.me);
      break;
    case Need::ReadChannel:
      call.access = requireChannel(app, call.orgId, call.channelId, call.me);
      break;
    case Need::ChannelMember:
      call.access = requireChannelMember(app, call.orgId, call.channelId, call.me);
      break;
    case Need::Post:
      call.access = requireChannelMember(app, call.orgId, call.channelId, call.me);
      requireWritable(call.access);
      break;
  }
  return call;
}

// Recounts from the rows instead of adding or subtracting one, so the same statement serves after
// an insert and after a delete. Run it once the reply has been inserted or removed. With no
// replies left the count is 0 and the last reply time becomes NULL.
void refreshThread(App& app, const std::string& parentId) {
  app.db.run(
      "UPDATE messages SET reply_count = (SELECT count(*) FROM messages r WHERE r.parent_message_id = ?1),"
      " thread_last_reply_at = (SELECT max(created_at) FROM messages r WHERE r.parent_message_id = ?1)"
      " WHERE id = ?1",
      parentId);
}

// Needed after a delete, because the message removed may have been the newest. Replies do not
// count as channel activity, and a channel left without top-level messages gets NULL.
void refreshChannelActivity(App& app, const std::string& channelId) {
  app.db.run(
      "UPDATE channels SET last_message_at = (SELECT max(created_at) FROM messages WHERE channel_id = ?1"
      " AND parent_message_id IS NULL) WHERE id = ?1",
      channelId);
}

}  // namespace

// Stores the message and brings the dependent columns up to date, without opening a transaction:
// the caller has to hold one for these statements to stand or fall together. It sends no events
// and creates no notifications; sendMessage adds those.
std::string insertMessage(App& app, const std::string& channelId, const std::string& authorId,
                          const std::string& body, const std::optional<std::string>& parentId,
                          const std::optional<std::string>& clientMsgId, const std::string& createdAt) {
  auto id = newId();
  app.db.run(
      "INSERT INTO messages (id, channel_id, author_id, body, created_at, parent_message_id, client_msg_id)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)",
      id, channelId, authorId, body, createdAt, parentId, clientMsgId);
  // A reply touches only its thread's counters. A top-level message moves the channel's activity
  // time and the author's read marker, and both only move forward: with a marker at (T2, "b"), a
  // message stored with the earlier time T1 leaves it alone, while one at T2 with id "c" advances
  // it to (T2, "c").
  if (parentId)
    refreshThread(app, *parentId);
  else
    app.db.run(
        "UPDATE channels SET last_message_at = ? WHERE id = ? AND (last_message_at IS NULL OR "
        "last_message_at < ?)",
        createdAt, channelId, createdAt);
  // Own messages are read by definition: the author's marker follows them.
  if (!parentId)
    app.db.run(
        "UPDATE channel_members SET last_read_at = ?, last_read_id = ? WHERE channel_id = ? AND user_id = ?"
        " AND (last_read_at < ? OR (last_read_at = ? AND last_read_id < ?))",
        createdAt, id, channelId, authorId, createdAt, createdAt, id);
  return id;
}

// The whole path of a new message. The row, its counters and its notifications are committed
// together, and only then are the event and the pushes sent, so nobody is told about a message
// that was not stored. If a step before the commit throws, nothing is announced.
MessageRecord sendMessage(App& app, const std::string& orgId, const std::string& channelId,
                          const std::string& authorId, const std::string& body,
                          const std::optional<std::string>& parentId,
                          const std::optional<std::string>& clientMsgId) {
  db::Transaction tx(app.db);
  auto id = insertMessage(app, channelId, authorId, body, parentId, clientMsgId, nowIso());
  auto notifications = notifyForMessage(app, orgId, channelId, id, authorId, body, parentId);
  tx.commit();
  // Loads the stored message for the event and hands back the same record, which saves the caller
  // a second read.
  auto record = publishMessageEvent(app, orgId, channelId, "message.created", id);
  for (const auto& n : notifications) app.notificationCreated(n.userId, n.record);
  return record;
}

// Handlers that act on a message follow one pattern: authorize the caller, confirm the message
// belongs to the channel in the path, change the database, then publish. Where a message is
// answered after a change, it is the record the event was built from. The handlers capture `app`
// by reference, so it has to outlive the router's use of them.
void registerMessageRoutes(App& app) {
  auto& r = app.router;
  const std::string org = "/api/v1/organizations/{orgId}/channels";
  const std::string base = org + "/{channelId}/messages";

  r.get(base, [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ReadChannel);
    auto limit = rules::pageLimit(req.queryParam("limit"));
    if (!limit) fail(422, "The limit must be a positive whole number.");
    auto before = req.queryParam("before").value_or("");
    auto beforeId = req.queryParam("before_id").value_or("");
    // `before` alone skips everything at exactly that time; together with before_id, messages of
    // the same time with a smaller id are still included.
    if (!before.empty() && !rules::isTimestamp(before)) fail(422, "The before cursor must be a timestamp.");
    if (before.empty() && !beforeId.empty()) {
      // A bare id cursor: page from that message's own time.
      auto at =
          app.db.text("SELECT created_at FROM messages WHERE id = ? AND channel_id = ?", beforeId, channelId);
      if (!at) fail(404, "The before_id message is not in this channel.");
      before = *at;
    }
    res.jsonText(messagesText(loadChannelPage(app, channelId, before, beforeId, *limit), me));
  });

  r.get(base + "/pinned", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ReadChannel);
    // Replies can be pinned too, so there is no condition on the parent. Pinned rows without a pin
    // time are placed by their creation time.
    auto ids = app.db.texts(
        "SELECT id FROM messages WHERE channel_id = ? AND is_pinned = 1"
        " ORDER BY coalesce(pinned_at, created_at) DESC, id DESC",
        channelId);
    res.jsonText(messagesText(app, ids, me));
  });

  r.get(base + "/{messageId}/thread", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ReadChannel);
    // The replies are selected by parent id alone, so this check is what keeps the thread inside
    // the channel. The answer holds the replies, oldest first, without the thread's first message.
    requireMessage(app, channelId, req.param("messageId"));
    auto ids = app.db.texts("SELECT id FROM messages WHERE parent_message_id = ? ORDER BY created_at, id",
                            req.param("messageId"));
    res.jsonText(messagesText(app, ids, me));
  });

  r.post(base, [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::Post);
    auto body = req.jsonObject();
    // Text may be empty (a message of attachments), but it must be sent.
    auto sent = optString(body, "body", kMaxBody);
    if (!sent) fail(400, "A message needs a \"body\".");
    auto text = std::move(*sent);
    auto parentId = optString(body, "parent_message_id", 64);
    auto clientMsgId = optString(body, "client_msg_id", 64);
    // An empty key counts as no key; otherwise an author's second send with an empty one would be
    // taken for a retry of the first.
    if (clientMsgId && clientMsgId->empty()) clientMsgId.reset();
    if (!rules::isValidUtf8(text)) fail(422, "The message is not valid text.");

    if (clientMsgId) {
      // A retried send answers the message the first attempt created.
      auto st = app.db.query("SELECT id, channel_id FROM messages WHERE author_id = ? AND client_msg_id = ?",
                             me, *clientMsgId);
      // A retry gets the message as it stands now with 200, where a new one gets 201. Its body and
      // parent are not looked at again, so a retry still succeeds after the message was edited.
      if (st.step()) {
        // The key is looked up per author, not per channel, so reuse elsewhere is refused instead
        // of answering with a message from a different channel.
        if (st.text(1) != channelId) fail(409, "This client_msg_id was already used for another channel.");
        res.jsonText(messageText(loadMessage(app, st.text(0)), me), 200);
        return;
      }
    }
    if (parentId) {
      // Threads are one level deep. If B is a reply to A, a reply to B is refused with 422 and
      // must name A, which lets refreshThread count a whole thread by a single parent id.
      auto parent = requireMessage(app, channelId, *parentId);
      if (parent.parentId) fail(422, "Replies go to the thread's first message.");
    }
    res.jsonText(messageText(sendMessage(app, orgId, channelId, me, text, parentId, clientMsgId), me), 201);
  });

  // Asks for read access and then for authorship, so in a public channel an author who is no
  // longer a member can still edit. The archive check comes last, after the 404 and the author
  // check.
  r.patch(base + "/{messageId}", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ReadChannel);
    const auto& messageId = req.param("messageId");
    auto message = requireMessage(app, channelId, messageId);
    if (message.authorId != me) fail(403, "Only the author can edit a message.");
    requireWritable(access);
    auto text = reqString(req.jsonObject(), "body", kMaxBody);
    if (!rules::isValidUtf8(text)) fail(422, "The message is not valid text.");
    // Only the message row changes: an edit raises no new notifications, and stored ones keep the
    // earlier preview.
    app.db.run("UPDATE messages SET body = ?, edited_at = ? WHERE id = ?", text, nowIso(), messageId);
    res.jsonText(messageText(publishMessageEvent(app, orgId, channelId, "message.updated", messageId), me));
  });

  // Deleting a thread's first message takes its replies along, whoever wrote them. There is no
  // archive check, so authors can still delete in an archived channel.
  r.del(base + "/{messageId}", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ReadChannel);
    const auto& messageId = req.param("messageId");
    auto message = requireMessage(app, channelId, messageId);
    if (message.authorId != me) fail(403, "Only the author can delete a message.");
    // The message itself comes first, followed by its replies. The list drives both the cleanup
    // and the events, and is collected now because the rows are gone by the time the events are
    // sent.
    std::vector<std::string> gone{messageId};
    auto replies = app.db.query("SELECT id FROM messages WHERE parent_message_id = ?", messageId);
    while (replies.step()) gone.push_back(replies.text(0));
    db::Transaction tx(app.db);
    for (const auto& id : gone) {
      removeAttachmentFiles(app, "message_id = ?", id);
      app.db.run("DELETE FROM notifications WHERE message_id = ?", id);
    }
    // Replies go before the message they point to, so no row ever names a parent that has already
    // been removed.
    app.db.run("DELETE FROM messages WHERE parent_message_id = ?", messageId);
    app.db.run("DELETE FROM messages WHERE id = ?", messageId);
    app.db.run("UPDATE code_sessions SET card_message_id = NULL WHERE card_message_id = ?", messageId);
    // Has to follow the deletes, since both helpers recompute from the rows that remain. Removing
    // the newest of three replies leaves a count of 2 and the time of the second.
    if (message.parentId)
      refreshThread(app, *message.parentId);
    else
      refreshChannelActivity(app, channelId);
    tx.commit();
    // One event per removed message, sent after the commit. Only a deleted reply carries
    // parent_message_id; replies removed along with their thread do not.
    for (const auto& id : gone) {
      Event e;
      e.orgId = orgId;
      e.type = "message.deleted";
      e.channelId = channelId;
      e.data = json{{"message_id", id}, {"channel_id", channelId}};
      if (id == messageId && message.parentId) e.data["parent_message_id"] = *message.parentId;
      app.events.publish(e);
    }
    // The parent's reply count and last reply time have changed, so it is sent out again.
    if (message.parentId) publishMessageEvent(app, orgId, channelId, "message.updated", *message.parentId);
    res.noContent();
  });

  for (bool pin : {true, false}) {
    // Both routes share one body. `pin` is captured by value because the loop variable is gone
    // long before a request arrives.
    r.post(base + "/{messageId}/" + (pin ? "pin" : "unpin"), [&app, pin](Request& req, Response& res) {
      const auto [me, orgId, channelId, access] = authorize(app, req, Need::Post);
      const auto& messageId = req.param("messageId");
      requireMessage(app, channelId, messageId);
      // The is_pinned = 0 condition makes a second pin a no-op on the row, so the first person and
      // time are kept. The event is published either way.
      if (pin)
        app.db.run(
            "UPDATE messages SET is_pinned = 1, pinned_at = ?, pinned_by = ? WHERE id = ? AND is_pinned = 0",
            nowIso(), me, messageId);
      else
        app.db.run("UPDATE messages SET is_pinned = 0, pinned_at = NULL, pinned_by = NULL WHERE id = ?",
                   messageId);
      const auto record =
          publishMessageEvent(app, orgId, channelId, pin ? "message.pinned" : "message.unpinned", messageId);
      res.jsonText(messageText(record, me));
    });
  }

  r.post(base + "/{messageId}/reactions", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::Post);
    const auto& messageId = req.param("messageId");
    requireMessage(app, channelId, messageId);
    auto emoji = optString(req.jsonObject(), "emoji", 32, true).value_or("");
    if (emoji.empty()) fail(422, "Choose an emoji.");
    // A repeat that conflicts with an existing row is ignored rather than failing, and that row
    // keeps its time and so its place in the order. The event goes out in both cases.
    app.db.run(
        "INSERT INTO reactions (message_id, user_id, emoji, created_at) VALUES (?, ?, ?, ?)"
        " ON CONFLICT DO NOTHING",
        messageId, me, emoji, nowIso());
    res.jsonText(messageText(publishMessageEvent(app, orgId, channelId, "reaction.added", messageId), me));
  });

  r.del(base + "/{messageId}/reactions/{emoji}", [&app](Request& req, Response& res) {
    // Membership is enough here, unlike adding a reaction, so one can still be taken back in an
    // archived channel.
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ChannelMember);
    const auto& messageId = req.param("messageId");
    requireMessage(app, channelId, messageId);
    // The number of deleted rows decides whether there is news. Removing a reaction that is not
    // there publishes nothing and answers the message as it is.
    if (app.db.run("DELETE FROM reactions WHERE message_id = ? AND user_id = ? AND emoji = ?", messageId, me,
                   req.param("emoji")) > 0)
      return res.jsonText(
          messageText(publishMessageEvent(app, orgId, channelId, "reaction.removed", messageId), me));
    res.jsonText(messageText(loadMessage(app, messageId), me));
  });

  r.del(base + "/{messageId}/attachments/{attachmentId}", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::ReadChannel);
    const auto& messageId = req.param("messageId");
    auto message = requireMessage(app, channelId, messageId);
    if (message.authorId != me) fail(403, "Only the author can remove an attachment.");
    const auto& attachmentId = req.param("attachmentId");
    // Ties the attachment to the message whose author was just checked; the statements below go by
    // the attachment id alone.
    if (!app.db.exists("SELECT 1 FROM attachments WHERE id = ? AND message_id = ?", attachmentId, messageId))
      fail(404, "Attachment not found.");
    db::Transaction tx(app.db);
    removeAttachmentFiles(app, "id = ?", attachmentId);
    app.db.run("DELETE FROM attachments WHERE id = ?", attachmentId);
    tx.commit();
    publishMessageEvent(app, orgId, channelId, "message.updated", messageId);
    res.noContent();
  });

  // Organisation-wide lists. Their literal paths win over /channels/{channelId}/... by specificity.
  r.get(org + "/messages/search", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::OrgMember);
    auto q = req.queryParam("q").value_or("");
    // Counted in code points, not bytes: 200 letters "é" take 400 bytes and still pass.
    if (rules::codePoints(q) > 200) fail(422, "The search is too long.");
    res.jsonText(messageHitsText(app, searchMessageIds(app.db, orgId, me, q), me));
  });

  r.get(org + "/pinned", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::OrgMember);
    // The join on the caller's membership keeps out channels they have not joined, public ones
    // included. The newest 200 pins are answered, without paging.
    auto ids = app.db.texts(
        "SELECT m.id FROM messages m JOIN channels c ON c.id = m.channel_id"
        " JOIN channel_members cm ON cm.channel_id = c.id AND cm.user_id = ?"
        " WHERE c.organization_id = ? AND m.is_pinned = 1"
        " ORDER BY coalesce(m.pinned_at, m.created_at) DESC, m.id DESC LIMIT 200",
        me, orgId);
    res.jsonText(messageHitsText(app, ids, me));
  });

  r.get(org + "/sent", [&app](Request& req, Response& res) {
    const auto [me, orgId, channelId, access] = authorize(app, req, Need::OrgMember);
    // Membership is joined through the author, who is the caller, so messages in channels they
    // have since left drop out. The organisation is bound first here, the reverse of the pinned
    // list above.
    auto ids = app.db.texts(
        "SELECT m.id FROM messages m JOIN channels c ON c.id = m.channel_id"
        " JOIN channel_members cm ON cm.channel_id = c.id AND cm.user_id = m.author_id"
        " WHERE c.organization_id = ? AND m.author_id = ?"
        " ORDER BY m.created_at DESC, m.id DESC LIMIT 200",
        orgId, me);
    res.jsonText(messageHitsText(app, ids, me));
  });
}

}  // namespace zelto::api
