// Slates (code sessions) as records: list, read, create (with a card message in the channel),
// rename, archive, delete. The slate module serves the live document.
#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"

namespace zelto::api {

namespace {

// Builds the reply record for one slate. The organization id comes from the joined channel, since
// the slate row holds just the channel id, and the connection count comes from the running app
// rather than the database. No access or channel check happens here, so handlers do that first.
json sessionJson(App& app, const std::string& id) {
  auto st = app.db.query(
      "SELECT s.id, s.channel_id, c.organization_id, s.title, s.language, s.status, s.created_at,"
      " s.last_active_at, s.created_by, s.card_message_id"
      " FROM code_sessions s JOIN channels c ON c.id = s.channel_id WHERE s.id = ?",
      id);
  if (!st.step()) fail(404, "Slate not found.");
  return json{{"id", st.text(0)},
              {"channel_id", st.text(1)},
              {"organization_id", st.text(2)},
              {"title", st.text(3)},
              {"language", st.text(4)},
              {"status", st.text(5)},
              {"active_connection_count", app.activeConnections(st.text(0))},
              {"created_at", st.text(6)},
              {"last_active_at", st.isNull(7) ? json(nullptr) : json(st.text(7))},
              {"created_by", st.isNull(8) ? json(nullptr) : json(st.text(8))},
              {"card_message_id", st.isNull(9) ? json(nullptr) : json(st.text(9))}};
}

// The two columns the handlers need besides existence: who may archive or delete, and which
// message to remove with the slate.
struct SessionRow {
  std::string createdBy;
  std::optional<std::string> cardMessageId;
};

// Ties the slate to the channel in the URL. Access was checked for that channel, so a slate id
// from another channel must give 404 here, because the later updates and sessionJson go by slate
// id alone.
SessionRow requireSession(App& app, const std::string& channelId, const std::string& sessionId) {
  auto st =
      app.db.query("SELECT created_by, card_message_id FROM code_sessions WHERE id = ? AND channel_id = ?",
                   sessionId, channelId);
  if (!st.step()) fail(404, "Slate not found.");
  return {st.text(0), st.optText(1)};
}

// The event carries the slate's id and none of its fields, so a listener that wants the new title
// or status has to fetch the record.
void publishSessionEvent(App& app, const std::string& orgId, const std::string& channelId,
                         const std::string& type, const std::string& sessionId) {
  Event e;
  e.orgId = orgId;
  e.type = type;
  e.channelId = channelId;
  e.data = json{{"session_id", sessionId}};
  app.events.publish(e);
}

}  // namespace

void registerCodeSessionRoutes(App& app) {
  auto& r = app.router;
  const std::string base = "/api/v1/organizations/{orgId}/channels/{channelId}/code-sessions";

  r.get(base, [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    // Viewing rights are enough for reading, so a workspace member can list the slates of a public
    // channel without joining it.
    requireChannel(app, req.param("orgId"), req.param("channelId"), me);
    // Newest first; the id settles the order of slates created at the same time, which keeps the
    // list stable between calls.
    auto st =
        app.db.query("SELECT id FROM code_sessions WHERE channel_id = ? ORDER BY created_at DESC, id DESC",
                     req.param("channelId"));
    json out = json::array();
    while (st.step()) out.push_back(sessionJson(app, st.text(0)));
    res.json(out);
  });

  r.get(base + "/{sessionId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    requireChannel(app, req.param("orgId"), req.param("channelId"), me);
    requireSession(app, req.param("channelId"), req.param("sessionId"));
    res.json(sessionJson(app, req.param("sessionId")));
  });

  r.post(base, [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    const auto& channelId = req.param("channelId");
    // Writing needs membership, unlike the two reads above.
    auto access = requireChannelMember(app, orgId, channelId, me);
    if (access.archived) fail(403, "This channel is archived.");
    auto body = req.jsonObject();
    auto title = optString(body, "title", 120, true).value_or("");
    // The title was trimmed, so a missing, null or all-blank title ends up empty and becomes
    // "Untitled". A title over 120 characters is still refused with 422.
    if (title.empty()) title = "Untitled";
    auto language = optString(body, "language", 40, true).value_or("");
    if (language.empty()) language = "plaintext";
    // The id is made up front because both the row and the card's token need it.
    auto id = newId();
    auto now = nowIso();
    // The row goes in before the card is sent, because sendMessage publishes the message and a
    // client may look the slate up at once. Status isn't listed, so it takes the column's default.
    app.db.run(
        "INSERT INTO code_sessions (id, channel_id, title, language, created_by, created_at, last_active_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, channelId, title, language, me, now, now);
    // The slate's card in the channel is an ordinary message holding its token.
    auto cardId =
        sendMessage(app, orgId, channelId, me, "[code-session:" + id + "]", std::nullopt, std::nullopt).id;
    // The card's id is known only after sending, hence the second write. It comes before the event
    // and the reply so that both lead to a record with card_message_id set.
    app.db.run("UPDATE code_sessions SET card_message_id = ? WHERE id = ?", cardId, id);
    publishSessionEvent(app, orgId, channelId, "code_session.created", id);
    res.json(sessionJson(app, id), 201);
  });

  r.patch(base + "/{sessionId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    const auto& channelId = req.param("channelId");
    const auto& sessionId = req.param("sessionId");
    requireChannelMember(app, orgId, channelId, me);
    requireSession(app, channelId, sessionId);
    // Here a missing or blank title is an error, not "Untitled": a rename without a name would
    // silently overwrite the current one.
    auto title = optString(req.jsonObject(), "title", 120, true).value_or("");
    if (title.empty()) fail(422, "A slate needs a title.");
    app.db.run("UPDATE code_sessions SET title = ? WHERE id = ?", title, sessionId);
    publishSessionEvent(app, orgId, channelId, "code_session.updated", sessionId);
    res.json(sessionJson(app, sessionId));
  });

  r.post(base + "/{sessionId}/archive", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    const auto& channelId = req.param("channelId");
    const auto& sessionId = req.param("sessionId");
    auto access = requireChannelMember(app, orgId, channelId, me);
    auto session = requireSession(app, channelId, sessionId);
    // Membership alone isn't enough: the caller must have created the slate or hold a managing
    // role in this channel.
    if (session.createdBy != me && !rules::isChannelManager(access.role))
      fail(403, "Only the slate's creator or a channel manager can archive it.");
    app.db.run("UPDATE code_sessions SET status = 'archived' WHERE id = ?", sessionId);
    publishSessionEvent(app, orgId, channelId, "code_session.archived", sessionId);
    res.json(sessionJson(app, sessionId));
  });

  r.del(base + "/{sessionId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    const auto& channelId = req.param("channelId");
    const auto& sessionId = req.param("sessionId");
    auto access = requireChannelMember(app, orgId, channelId, me);
    // Read before the delete, since the card's message id is lost once the slate row is gone.
    auto session = requireSession(app, channelId, sessionId);
    if (session.createdBy != me && !rules::isChannelManager(access.role))
      fail(403, "Only the slate's creator or a channel manager can delete it.");
    // Groups the row deletions and the channel update so that they take effect together at commit.
    db::Transaction tx(app.db);
    app.db.run("DELETE FROM code_sessions WHERE id = ?", sessionId);
    bool cardGone = false;
    if (session.cardMessageId) {
      // Runs before the message is deleted, because the files are found through attachments that
      // point at that message.
      removeAttachmentFiles(app, "message_id = ?", *session.cardMessageId);
      app.db.run("DELETE FROM notifications WHERE message_id = ?", *session.cardMessageId);
      // Stays false when the card message had already been removed, so no second deletion is
      // announced for it below.
      cardGone = app.db.run("DELETE FROM messages WHERE id = ?", *session.cardMessageId) > 0;
      // Recomputed after the card is gone, counting top-level messages and not replies. With
      // messages at 10:00 and a card at 10:05, the value falls back to 10:00; with no messages
      // left, max gives NULL.
      app.db.run(
          "UPDATE channels SET last_message_at = (SELECT max(created_at) FROM messages WHERE channel_id = ?1"
          " AND parent_message_id IS NULL) WHERE id = ?1",
          channelId);
    }
    tx.commit();
    // Events go out after the commit, so a client that refetches on hearing them no longer finds
    // the deleted rows.
    if (cardGone) {
      Event e;
      e.orgId = orgId;
      e.type = "message.deleted";
      e.channelId = channelId;
      e.data = json{{"message_id", *session.cardMessageId}, {"channel_id", channelId}};
      app.events.publish(e);
    }
    publishSessionEvent(app, orgId, channelId, "code_session.deleted", sessionId);
    res.noContent();
  });
}

}  // namespace zelto::api
