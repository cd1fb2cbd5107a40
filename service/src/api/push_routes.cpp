// Web Push: the VAPID public key and push subscriptions. Delivery itself is the push module's.
#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "push/encryption.hpp"
#include "push/endpoint.hpp"
#include "push/vapid.hpp"

namespace zelto::api {

void registerPushRoutes(App& app) {
  auto& r = app.router;

  // Asks for no signed-in user: the handler doesn't read the request. A browser needs this key
  // before it can subscribe.
  r.get("/api/v1/push/vapid-public-key", [&app](Request&, Response& res) {
    res.json(json{{"public_key", push::loadOrCreateVapidKeys(app.db).publicKey}});
  });

  r.post("/api/v1/users/me/push-subscriptions", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto body = req.jsonObject();
    auto endpoint = optString(body, "endpoint", 2048).value_or("");
    // Checked before anything is stored; a missing endpoint arrives here as an empty string.
    if (!push::parsePushEndpoint(endpoint)) fail(422, "The push endpoint must be an https address.");
    auto keys = body.find("keys");
    if (keys == body.end() || !keys->is_object()) fail(422, "The subscription needs its keys.");
    auto p256dh = optString(*keys, "p256dh", 200).value_or("");
    auto auth = optString(*keys, "auth", 100).value_or("");
    if (p256dh.empty() || auth.empty()) fail(422, "The subscription needs its keys.");
    // Keys nothing can be encrypted for would make every later delivery fail unseen.
    if (!push::decodeSubscriptionKeys(p256dh, auth)) fail(422, "The subscription's keys are not valid.");
    // There is one row per endpoint. Subscribing again from the same browser, perhaps under
    // another account, moves the row to the current user with the new keys, while `created_at`
    // keeps its first value.
    app.db.run(
        "INSERT INTO push_subscriptions (endpoint, user_id, p256dh, auth, created_at) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (endpoint) DO UPDATE SET user_id = excluded.user_id, p256dh = excluded.p256dh,"
        " auth = excluded.auth",
        endpoint, me, p256dh, auth, nowIso());
    res.json(json{{"endpoint", endpoint}}, 201);
  });

  r.del("/api/v1/users/me/push-subscriptions", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto endpoint = optString(req.jsonObject(), "endpoint", 2048).value_or("");
    if (endpoint.empty()) fail(422, "Name the subscription's endpoint.");
    // The user is part of the condition, so naming someone else's endpoint removes nothing. The
    // answer is 204 whether or not a row was deleted, which lets a client repeat the call.
    app.db.run("DELETE FROM push_subscriptions WHERE endpoint = ? AND user_id = ?", endpoint, me);
    res.noContent();
  });
}

}  // namespace zelto::api
