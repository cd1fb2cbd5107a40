/*
 * Decides which members of a channel hear about a new message, stores a notification row for each
 * and returns the same content as JSON. The channel and thread author are read first, then the
 * other members are walked once, and the first matching rule settles each person's notification.
 * The author's name and the preview text are computed at the first match and reused for later
 * recipients. No transaction is opened here, so the rows belong to whichever one the caller holds.
 */
#include "api/messageNotifications.hpp"

#include "api/common.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"

namespace zelto::api {

namespace {

// Inserts the row and returns the record built from the same values, so what is stored and what is
// handed on cannot differ.
CreatedNotification notify(App& app, const std::string& userId, const std::string& orgId,
                           const std::string& kind, const std::string& title, const std::string& body,
                           const std::string& channelId, const std::string& messageId) {
  app.db.run(
      "INSERT INTO notifications (id, user_id, organization_id, kind, title, body, channel_id, message_id,"
      " created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      newId(), userId, orgId, kind, title, body, channelId, messageId, nowIso());
  return {userId, json{{"title", title},
                       {"body", body},
                       {"payload", {{"channel_id", channelId}, {"message_id", messageId}}}}};
}

// The notification text of a message: mention tokens become "@Name", cut to a preview.
std::string notificationPreview(App& app, const std::string& body) {
  // Tokens are expanded before the length is measured, so the limit applies to the text people
  // read and a cut never leaves half a token.
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body.compare(i, 2, "@{") == 0) {
      auto end = body.find('}', i);
      // A token is "@{", 36 bytes and "}". With i = 5 the brace must be at 43, since 43 - 5 - 2 =
      // 36, and scanning resumes at 44. Anything else is copied byte by byte as ordinary text.
      if (end != std::string::npos && end - i - 2 == 36) {
        out += "@" + displayName(app, body.substr(i + 2, 36));
        i = end + 1;
        continue;
      }
    }
    out.push_back(body[i++]);
  }
  if (rules::codePoints(out) > 140) {
    std::size_t cut = 0, count = 0;
    // Steps over whole UTF-8 characters: one lead byte, then its continuation bytes (10xxxxxx), so
    // no character is split. Text of 141 code points becomes 137 plus the ellipsis, 138 in all;
    // text of exactly 140 stays whole.
    while (cut < out.size() && count < 137) {
      ++cut;
      while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
      ++count;
    }
    out = out.substr(0, cut) + "…";
  }
  return out;
}

}  // namespace

// One notification per person: a mention wins over a reply to their thread, which wins over a DM.
std::vector<CreatedNotification> notifyForMessage(App& app, const std::string& orgId,
                                                  const std::string& channelId, const std::string& messageId,
                                                  const std::string& authorId, const std::string& body,
                                                  const std::optional<std::string>& parentId) {
  std::vector<CreatedNotification> created;
  auto ch = app.db.query("SELECT type, name FROM channels WHERE id = ?", channelId);
  ch.step();
  auto type = ch.text(0);
  auto channelLabel = type == "dm" || type == "group_dm" ? std::string("a direct message") : "#" + ch.text(1);
  std::optional<std::string> threadAuthor;
  if (parentId) threadAuthor = app.db.text("SELECT author_id FROM messages WHERE id = ?", *parentId);
  // Names and the preview are worked out only once someone is to be notified.
  std::optional<std::string> authorCache, textCache;
  auto authorName = [&]() -> const std::string& {
    if (!authorCache) authorCache = displayName(app, authorId);
    return *authorCache;
  };
  auto text = [&]() -> const std::string& {
    if (!textCache) textCache = notificationPreview(app, body);
    return *textCache;
  };
  auto members = app.db.query(
      "SELECT user_id, notification_pref, is_muted FROM channel_members WHERE channel_id = ? AND user_id != "
      "?",
      channelId, authorId);
  while (members.step()) {
    auto uid = members.text(0), pref = members.text(1);
    bool muted = members.integer(2) != 0;
    // Tested before mentions, so "none" silences even a message that names the person.
    if (pref == "none") continue;
    if (rules::mentions(body, uid)) {
      created.push_back(notify(app, uid, orgId, "mention", authorName() + " mentioned you in " + channelLabel,
                               text(), channelId, messageId));
    } else if (pref == "mentions" || muted) {
      // A muted channel still reaches someone by name, but nothing else.
      continue;
    } else if (threadAuthor && *threadAuthor == uid) {
      created.push_back(notify(app, uid, orgId, "reply",
                               authorName() + " replied to your thread in " + channelLabel, text(), channelId,
                               messageId));
    } else if (!parentId && (type == "dm" || type == "group_dm")) {
      created.push_back(
          notify(app, uid, orgId, "dm", "New message from " + authorName(), text(), channelId, messageId));
    }
  }
  return created;
}

}  // namespace zelto::api
