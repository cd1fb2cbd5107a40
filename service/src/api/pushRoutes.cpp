// Web Push: the VAPID public key and push subscriptions. Delivery itself is the push module's.
#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "push/encryption.hpp"
#include "push/endpoint.hpp"
#include "push/vapid.hpp"

namespace zelto::api {

namespace {
// Browsers and devices a person receives push messages on; a new one replaces the oldest.
constexpr int kMaxSubscriptionsPerUser = 10;
}  // namespace

void registerPushRoutes(App& app) {
  auto& r = app.router;

  r.get("/api/v1/push/vapid-public-key", [&app](Request&, Response& res) {
    res.json(json{{"public_key", push::loadOrCreateVapidKeys(app.db).publicKey}});
  });

  r.post("/api/v1/users/me/push-subscriptions", [&app](Request& req, Response& res) {
    const auto grant = app.auth.requireGrant(req);
    auto body = req.jsonObject();
    auto endpoint = optString(body, "endpoint", 2048).value_or("");
    const auto check = push::checkPushEndpoint(endpoint, {.allowLoopback = app.config.pushAllowLoopback});
    if (!check.endpoint) fail(422, check.refusal);
    auto keys = body.find("keys");
    if (keys == body.end() || !keys->is_object()) fail(422, "The subscription needs its keys.");
    auto p256dh = optString(*keys, "p256dh", 200).value_or("");
    auto auth = optString(*keys, "auth", 100).value_or("");
    if (p256dh.empty() || auth.empty()) fail(422, "The subscription needs its keys.");
    // Keys nothing can be encrypted for would make every later delivery fail unseen.
    if (!push::decodeSubscriptionKeys(p256dh, auth)) fail(422, "The subscription's keys are not valid.");
    db::Transaction tx(app.db);
    // The subscription is made anew (for whoever subscribes it now, tied to this session), so that
    // it counts as the newest.
    app.db.run("DELETE FROM push_subscriptions WHERE endpoint = ?", endpoint);
    app.db.run(
        "INSERT INTO push_subscriptions (endpoint, user_id, p256dh, auth, created_at, session_id)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        endpoint, grant.userId, p256dh, auth, nowIso(), grant.sessionId);
    app.db.run(
        "DELETE FROM push_subscriptions WHERE user_id = ?1 AND session_id IN (SELECT id FROM sessions"
        " WHERE user_id = ?1 AND (revoked_at IS NOT NULL OR refresh_expires_at <= ?2))",
        grant.userId, nowMillis());
    // Rowids grow with every insert: the ones past the newest few are the oldest.
    app.db.run(
        "DELETE FROM push_subscriptions WHERE user_id = ?1 AND rowid NOT IN"
        " (SELECT rowid FROM push_subscriptions WHERE user_id = ?1 ORDER BY rowid DESC LIMIT ?2)",
        grant.userId, kMaxSubscriptionsPerUser);
    tx.commit();
    res.json(json{{"endpoint", endpoint}}, 201);
  });

  r.del("/api/v1/users/me/push-subscriptions", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto endpoint = optString(req.jsonObject(), "endpoint", 2048).value_or("");
    if (endpoint.empty()) fail(422, "Name the subscription's endpoint.");
    app.db.run("DELETE FROM push_subscriptions WHERE endpoint = ? AND user_id = ?", endpoint, me);
    res.noContent();
  });
}

}  // namespace zelto::api
