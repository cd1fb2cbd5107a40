/*
 * Reads typed fields from JSON request bodies, checks a caller's access, and builds JSON records
 * from database rows. The access checks nest: requireChannelMember calls requireChannel, which
 * calls requireOrgMember, so a workspace failure is reported before a channel one. Failures leave
 * through fail with an HTTP status, so code after a check can rely on it having passed. The record
 * builders check existence but not permission, so callers must settle access first.
 */
#include "api/common.hpp"

#include "core/rules.hpp"

namespace zelto::api {

namespace {
// Strips spaces, tabs, CRs and LFs from both ends. For " a b " the first kept index is 1 and the
// last is 3, so substr(1, 3) gives "a b". Blank input returns early, before the npos values could
// reach the arithmetic.
std::string trimmed(std::string s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
json nullable(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
}  // namespace

// A field that is present but blank comes back as an empty string, not nullopt, so callers can
// tell "cleared" from "not sent".
std::optional<std::string> optString(const json& body, const char* key, std::size_t maxChars, bool trim) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(422, std::string("The field \"") + key + "\" must be text.");
  auto value = it->get<std::string>();
  if (trim) value = trimmed(std::move(value));
  // Measured after trimming, so surrounding blanks don't use up the limit, and in code points, so
  // an accented letter stored as two UTF-8 bytes can count as one.
  if (rules::codePoints(value) > maxChars)
    fail(422, std::string("The field \"") + key + "\" is too long (at most " + std::to_string(maxChars) +
                  " characters).");
  if (value.find('\0') != std::string::npos)
    fail(422, std::string("The field \"") + key + "\" holds a NUL character.");
  return value;
}

// Required means present and not null. An empty string passes, so callers that need real text must
// test for it themselves.
std::string reqString(const json& body, const char* key, std::size_t maxChars, bool trim) {
  auto v = optString(body, key, maxChars, trim);
  if (!v) fail(422, std::string("The field \"") + key + "\" is required.");
  return *v;
}

// There is no conversion: 0, 1 and "true" are refused with 422, while nullopt leaves the default
// to the caller.
std::optional<bool> optBool(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) fail(422, std::string("The field \"") + key + "\" must be true or false.");
  return it->get<bool>();
}

// Order and duplicates are kept, and an empty list is returned as an empty vector, distinct from
// nullopt.
std::optional<std::vector<std::string>> optStringList(const json& body, const char* key,
                                                      std::size_t maxItems) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) fail(422, std::string("The field \"") + key + "\" must be a list.");
  if (it->size() > maxItems) fail(422, std::string("The field \"") + key + "\" has too many entries.");
  std::vector<std::string> out;
  for (const auto& v : *it) {
    // The 64 limit counts bytes here, not code points as in optString.
    if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > 64)
      fail(422, std::string("The field \"") + key + "\" must be a list of ids.");
    out.push_back(v.get<std::string>());
  }
  return out;
}

OrgAccess requireOrgMember(App& app, const std::string& orgId, const std::string& userId) {
  auto st = app.db.query(
      "SELECT r.id, r.name FROM org_members m JOIN roles r ON r.id = m.role_id"
      " WHERE m.organization_id = ? AND m.user_id = ?",
      orgId, userId);
  if (st.step()) return {st.text(0), st.text(1)};
  // A second query runs only when the first finds no membership, to tell an unknown workspace
  // (404) from one the caller isn't in (403).
  if (!app.db.exists("SELECT 1 FROM organizations WHERE id = ?", orgId)) fail(404, "Workspace not found.");
  fail(403, "You are not a member of this workspace.");
}

// A permission is held when a row for the role and key exists; no row means no.
bool roleHasPermission(App& app, const std::string& roleId, std::string_view key) {
  return app.db.exists("SELECT 1 FROM role_permissions WHERE role_id = ? AND key = ?", roleId,
                       std::string(key));
}

ChannelAccess requireChannel(App& app, const std::string& orgId, const std::string& channelId,
                             const std::string& userId) {
  requireOrgMember(app, orgId, userId);
  auto st = app.db.query(
      "SELECT c.type, c.is_archived, m.role FROM channels c"
      " LEFT JOIN channel_members m ON m.channel_id = c.id AND m.user_id = ?"
      " WHERE c.id = ? AND c.organization_id = ?",
      userId, channelId, orgId);
  if (!st.step()) fail(404, "Channel not found.");
  // A non-NULL role column is what marks the caller as a member.
  ChannelAccess access{st.text(0), st.integer(1) != 0, !st.isNull(2), st.text(2)};
  if (!access.member && access.type != "public") fail(403, "You are not a member of this channel.");
  return access;
}

ChannelAccess requireChannelMember(App& app, const std::string& orgId, const std::string& channelId,
                                   const std::string& userId) {
  auto access = requireChannel(app, orgId, channelId, userId);
  // Reached by non-members of public channels only, as requireChannel has already refused them for
  // other types.
  if (!access.member) fail(403, "Join this channel first.");
  return access;
}

json userJson(App& app, const std::string& userId) {
  auto st = app.db.query("SELECT id, email, full_name, title, phone, image FROM users WHERE id = ?", userId);
  if (!st.step()) fail(404, "User not found.");
  return json{{"id", st.text(0)},
              {"email", st.text(1)},
              {"full_name", nullable(st.optText(2))},
              {"title", nullable(st.optText(3))},
              {"phone", nullable(st.optText(4))},
              {"image", nullable(st.optText(5))}};
}

std::string displayName(App& app, const std::string& userId) {
  // nullif turns an empty name into NULL so that coalesce moves on to the e-mail address. An
  // unknown user gives "Someone" instead of an error.
  auto st = app.db.query("SELECT coalesce(nullif(full_name, ''), email) FROM users WHERE id = ?", userId);
  return st.step() ? st.text(0) : std::string("Someone");
}

json organizationJson(App& app, const std::string& orgId) {
  auto st = app.db.query("SELECT id, name, slug, image, created_at FROM organizations WHERE id = ?", orgId);
  if (!st.step()) fail(404, "Workspace not found.");
  return json{{"id", st.text(0)},
              {"name", st.text(1)},
              {"slug", st.text(2)},
              {"image", nullable(st.optText(3))},
              {"created_at", st.text(4)}};
}

// The record depends on the viewer: stars, mute, unread state and role come from their own
// membership row. A non-member gets false flags, the preference "all", zero unread and no my_role
// key. Columns are read by position, so a change to the SELECT list must be matched in the indexes
// below.
json channelJson(App& app, const std::string& channelId, const std::string& viewerId) {
  auto st = app.db.query(
      "SELECT c.id, c.organization_id, c.name, c.type, c.topic, c.description, c.icon_emoji, c.icon_image,"
      " c.is_archived, c.created_at, c.last_message_at,"
      " (SELECT count(*) FROM channel_members WHERE channel_id = c.id),"
      " m.is_starred, m.is_muted, m.notification_pref, m.last_read_at, m.last_read_id, m.role, c.created_by"
      " FROM channels c LEFT JOIN channel_members m ON m.channel_id = c.id AND m.user_id = ? WHERE c.id = ?",
      viewerId, channelId);
  if (!st.step()) fail(404, "Channel not found.");
  bool member = !st.isNull(12);
  json c{{"id", st.text(0)},
         {"organization_id", st.text(1)},
         {"name", nullable(st.optText(2))},
         {"type", st.text(3)},
         {"topic", nullable(st.optText(4))},
         {"description", nullable(st.optText(5))},
         {"icon_emoji", nullable(st.optText(6))},
         {"icon_image", nullable(st.optText(7))},
         {"is_archived", st.integer(8) != 0},
         {"created_at", st.text(9)},
         {"last_message_at", nullable(st.optText(10))},
         {"member_count", st.integer(11)},
         {"is_member", member},
         {"is_starred", member && st.integer(12) != 0},
         {"is_muted", member && st.integer(13) != 0},
         {"notification_pref", member ? st.text(14) : std::string("all")},
         {"unread_count", 0},
         {"has_unread_mention", false},
         {"created_by", nullable(st.optText(18))}};
  if (member) {
    c["my_role"] = st.text(17);
    auto readAt = st.text(15), readId = st.text(16);
    // Counts top-level messages by others that come after the read mark, compared by time and then
    // id. With the mark at 10:00 and id "b", a message at 10:00 with id "c" is unread and one with
    // id "a" is not.
    auto count = app.db.integer(
        "SELECT count(*) FROM messages WHERE channel_id = ? AND parent_message_id IS NULL AND author_id != ?"
        " AND (created_at > ? OR (created_at = ? AND id > ?))",
        channelId, viewerId, readAt, readAt, readId);
    c["unread_count"] = count;
    // The body search is skipped when nothing is unread. The closing brace in the token keeps user
    // "u1" from matching a mention of "u12".
    if (count > 0)
      c["has_unread_mention"] = app.db.exists(
          "SELECT 1 FROM messages WHERE channel_id = ? AND parent_message_id IS NULL AND author_id != ?"
          " AND (created_at > ? OR (created_at = ? AND id > ?)) AND instr(body, ?) > 0",
          channelId, viewerId, readAt, readAt, readId, "@{" + viewerId + "}");
  }
  auto type = c["type"].get<std::string>();
  // Direct conversations also list their members, in joining order with rowid settling ties; for
  // other types the key is absent.
  if (type == "dm" || type == "group_dm") {
    json ids = json::array();
    auto ms = app.db.query(
        "SELECT user_id FROM channel_members WHERE channel_id = ? ORDER BY joined_at, rowid", channelId);
    while (ms.step()) ids.push_back(ms.text(0));
    c["member_ids"] = ids;
  }
  return c;
}

// The inner join needs both the membership and the user row, so 404 covers either one missing.
json channelMemberJson(App& app, const std::string& channelId, const std::string& userId) {
  auto st = app.db.query(
      "SELECT m.id, m.channel_id, m.user_id, u.full_name, u.email, u.image, m.role, m.is_starred,"
      " m.is_muted, m.notification_pref, m.joined_at FROM channel_members m"
      " JOIN users u ON u.id = m.user_id WHERE m.channel_id = ? AND m.user_id = ?",
      channelId, userId);
  if (!st.step()) fail(404, "Member not found.");
  return json{{"id", st.text(0)},
              {"channel_id", st.text(1)},
              {"user_id", st.text(2)},
              {"full_name", nullable(st.optText(3))},
              {"email", st.text(4)},
              {"image", nullable(st.optText(5))},
              {"role", st.text(6)},
              {"is_starred", st.integer(7) != 0},
              {"is_muted", st.integer(8) != 0},
              {"notification_pref", st.text(9)},
              {"joined_at", st.text(10)}};
}

}  // namespace zelto::api
