// The notification list and the activity digest.
#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"

namespace zelto::api {

namespace {
// Reads the current row by column position, so a query passed here must select its nine columns in
// the order the list route uses. Absent channel and message ids are left out of `payload`, which
// is then an empty object, while the other nullable columns appear as null.
json notificationJson(db::Statement& st) {
  json payload = json::object();
  if (!st.isNull(5)) payload["channel_id"] = st.text(5);
  if (!st.isNull(6)) payload["message_id"] = st.text(6);
  return json{{"id", st.text(0)},
              {"title", st.text(1)},
              {"body", st.isNull(2) ? json(nullptr) : json(st.text(2))},
              {"created_at", st.text(3)},
              {"read_at", st.isNull(4) ? json(nullptr) : json(st.text(4))},
              {"kind", st.text(7)},
              {"organization_id", st.isNull(8) ? json(nullptr) : json(st.text(8))},
              {"payload", payload}};
}
}  // namespace

void registerNotificationRoutes(App& app) {
  auto& r = app.router;

  r.get("/api/v1/users/me/notifications", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto flag = req.queryParam("unread_only").value_or("false");
    // A missing parameter reads as "false". Any spelling other than these four, such as "yes", is
    // refused instead of being taken as false.
    if (flag != "true" && flag != "false" && flag != "1" && flag != "0")
      fail(422, "unread_only is true or false.");
    bool unreadOnly = flag == "true" || flag == "1";
    // One statement serves both lists: with `unreadOnly` false the first test holds for every row,
    // with true only rows without a read time pass. The filter runs before the limit, so up to 100
    // unread ones are found behind newer read ones. The id settles the order of equal times.
    auto st = app.db.query(
        "SELECT id, title, body, created_at, read_at, channel_id, message_id, kind, organization_id"
        " FROM notifications WHERE user_id = ? AND (? = 0 OR read_at IS NULL)"
        " ORDER BY created_at DESC, id DESC LIMIT 100",
        me, unreadOnly);
    json out = json::array();
    while (st.step()) out.push_back(notificationJson(st));
    res.json(out);
  });

  r.patch("/api/v1/users/me/notifications/{notificationId}/read", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& id = req.param("notificationId");
    if (!app.db.exists("SELECT 1 FROM notifications WHERE id = ? AND user_id = ?", id, me))
      fail(404, "Notification not found.");
    // Only an unread row changes, so a repeated call keeps the first read time and still answers
    // 204. Ownership was settled by the check above; this statement does not test the user again.
    app.db.run("UPDATE notifications SET read_at = ? WHERE id = ? AND read_at IS NULL", nowIso(), id);
    res.noContent();
  });

  r.post("/api/v1/users/me/notifications/read-all", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    // The count covers only rows that were still unread, so a second call straight after reports
    // 0.
    auto n = app.db.run("UPDATE notifications SET read_at = ? WHERE user_id = ? AND read_at IS NULL",
                        nowIso(), me);
    res.json(json{{"updated", n}});
  });

  // A small summary of recent activity around the user.
  r.get("/api/v1/users/me/digest", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    long long hours = 24;
    if (auto raw = req.queryParam("period_hours"); raw && !raw->empty()) {
      try {
        std::size_t used = 0;
        hours = std::stoll(*raw, &used);
        // stoll stops at the first character it can't use: "12h" gives 12 with `used` 2 against a
        // size of 3. The throw sends such input to the same handler as text with no number or one
        // too large.
        if (used != raw->size()) throw std::invalid_argument("trailing");
      } catch (const std::exception&) {
        fail(422, "period_hours must be a whole number of hours.");
      }
      if (hours < 1 || hours > 24 * 90) fail(422, "period_hours must be between 1 and 2160.");
    }
    // The largest period, 2160 hours, is 7,776,000,000 ms, more than 32 bits hold, so `hours` must
    // stay a long long.
    auto since = isoFromMillis(nowMillis() - hours * 3600 * 1000);
    auto received = app.db.integer(
        "SELECT count(*) FROM messages m JOIN channel_members cm ON cm.channel_id = m.channel_id AND "
        "cm.user_id = ?"
        " WHERE m.author_id != ? AND m.created_at >= ?",
        me, me, since);
    auto sent =
        app.db.integer("SELECT count(*) FROM messages WHERE author_id = ? AND created_at >= ?", me, since);
    auto mentions = app.db.integer(
        "SELECT count(*) FROM notifications WHERE user_id = ? AND kind = 'mention' AND created_at >= ?", me,
        since);
    // Unlike the other figures, this one ignores the period and counts unread notifications of any
    // age.
    auto unread =
        app.db.integer("SELECT count(*) FROM notifications WHERE user_id = ? AND read_at IS NULL", me);
    json busiest = json::array();
    // The user's own messages count here, though `messages_received` leaves them out. The inner
    // joins drop channels without a message in the period, so the list may hold fewer than five or
    // be empty.
    auto st = app.db.query(
        "SELECT c.id, c.organization_id, c.name, c.type, count(*) AS n FROM messages m"
        " JOIN channels c ON c.id = m.channel_id JOIN channel_members cm ON cm.channel_id = c.id AND "
        "cm.user_id = ?"
        " WHERE m.created_at >= ? GROUP BY c.id ORDER BY n DESC, c.id LIMIT 5",
        me, since);
    while (st.step())
      busiest.push_back(json{{"channel_id", st.text(0)},
                             {"organization_id", st.text(1)},
                             {"channel_name", st.isNull(2) ? json(nullptr) : json(st.text(2))},
                             {"channel_type", st.text(3)},
                             {"message_count", st.integer(4)}});
    res.json(json{{"period_hours", hours},
                  {"since", since},
                  {"messages_received", received},
                  {"messages_sent", sent},
                  {"mentions", mentions},
                  {"unread_notifications", unread},
                  {"busiest_channels", busiest}});
  });
}

}  // namespace zelto::api
