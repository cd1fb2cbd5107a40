// The signed-in user's profile and custom status.
#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"

namespace zelto::api {

namespace {
// Both keys appear in every answer: with no row, or with a null column, the null set up front
// stays. `withUser` adds the owner's id, which the PUT route needs because its status also goes
// out to other people as an event.
json statusJson(App& app, const std::string& userId, bool withUser) {
  auto st = app.db.query("SELECT emoji, status_text FROM presence_statuses WHERE user_id = ?", userId);
  json out{{"emoji", nullptr}, {"status_text", nullptr}};
  if (st.step()) {
    if (!st.isNull(0)) out["emoji"] = st.text(0);
    if (!st.isNull(1)) out["status_text"] = st.text(1);
  }
  if (withUser) out["user_id"] = userId;
  return out;
}
// Folds "" into nullopt, so a cleared text field is stored as SQL NULL and never as an empty
// string.
std::optional<std::string> emptyToNull(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}
}  // namespace

void registerUserRoutes(App& app) {
  auto& r = app.router;

  r.get("/api/v1/users/me",
        [&app](Request& req, Response& res) { res.json(userJson(app, app.auth.requireUser(req))); });

  r.patch("/api/v1/users/me", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto body = req.jsonObject();
    // Only the fields present change; null or empty text clears one.
    struct Field {
      const char* name;
      std::size_t max;
    };
    // One transaction spans all the fields: if a later one is refused by an exception, the commit
    // is not reached and the earlier updates are not kept.
    db::Transaction tx(app.db);
    for (auto f : {Field{"full_name", 255}, Field{"title", 255}, Field{"phone", 50}}) {
      // An absent key is skipped, so {"title": ""} runs a single UPDATE that sets title to NULL
      // and leaves full_name and phone as they were.
      if (!body.contains(f.name)) continue;
      auto value = emptyToNull(optString(body, f.name, f.max, true));
      std::string sql =
          std::string("UPDATE users SET ") + f.name + " = ? WHERE id = ?";  // name from the fixed list
      app.db.run(sql, value, me);
    }
    tx.commit();
    res.json(userJson(app, me));
  });

  r.get("/api/v1/users/me/presence-status",
        [&app](Request& req, Response& res) { res.json(statusJson(app, app.auth.requireUser(req), false)); });

  r.put("/api/v1/users/me/presence-status", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto body = req.jsonObject();
    auto emoji = emptyToNull(optString(body, "emoji", 8, true));
    auto text = emptyToNull(optString(body, "status_text", 100, true));
    // The row goes only when both parts are empty. With one part left, the upsert writes both
    // columns, so the empty part overwrites its former value with NULL.
    if (!emoji && !text)
      app.db.run("DELETE FROM presence_statuses WHERE user_id = ?", me);
    else
      app.db.run(
          "INSERT INTO presence_statuses (user_id, emoji, status_text, updated_at) VALUES (?, ?, ?, ?)"
          " ON CONFLICT (user_id) DO UPDATE SET emoji = excluded.emoji, status_text = excluded.status_text,"
          " updated_at = excluded.updated_at",
          me, emoji, text, nowIso());
    // Read back after the write, so the answer and the events carry what is stored. After a DELETE
    // both parts are null, which tells listeners that the status was cleared.
    auto status = statusJson(app, me, true);
    // An event names one organisation, so the same status is published once for each membership.
    // `channelId` and `userIds` stay empty, which leaves the event open to the whole organisation.
    auto orgs = app.db.query("SELECT organization_id FROM org_members WHERE user_id = ?", me);
    while (orgs.step()) {
      Event e;
      e.orgId = orgs.text(0);
      e.type = "presence.status";
      e.data = status;
      app.events.publish(e);
    }
    res.json(status);
  });

  r.get("/api/v1/organizations/{orgId}/chat/presence", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    // Has to come before the lookup: `onlineUsers` receives only the organisation id and cannot
    // judge who is asking.
    requireOrgMember(app, req.param("orgId"), me);
    json out = json::array();
    for (const auto& id : app.onlineUsers(req.param("orgId"))) out.push_back(id);
    res.json(out);
  });

  r.get("/api/v1/organizations/{orgId}/chat/presence-statuses", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    requireOrgMember(app, req.param("orgId"), me);
    // The join limits the list to members of this organisation. Members without a status are left
    // out, not listed with nulls.
    auto st = app.db.query(
        "SELECT p.user_id, p.emoji, p.status_text FROM presence_statuses p"
        " JOIN org_members m ON m.user_id = p.user_id AND m.organization_id = ?"
        " WHERE p.emoji IS NOT NULL OR p.status_text IS NOT NULL",
        req.param("orgId"));
    json out = json::array();
    while (st.step())
      out.push_back(json{{"user_id", st.text(0)},
                         {"emoji", st.isNull(1) ? json(nullptr) : json(st.text(1))},
                         {"status_text", st.isNull(2) ? json(nullptr) : json(st.text(2))}});
    res.json(out);
  });
}

}  // namespace zelto::api
