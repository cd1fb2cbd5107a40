#include "push/module.hpp"

#include "core/app.hpp"
#include "core/crypto.hpp"
#include "push/delivery.hpp"

namespace zelto::push {

namespace {

// A subscription is given up once its push service has failed this many times in a row over at
// least a day: a browser that went away for good leaves one behind, and nothing else ends it.
constexpr int kFailuresToDrop = 3;
constexpr std::int64_t kFailingForMs = 24LL * 3600 * 1000;

// Subscriptions belong to the session that made them: the browser that signed out (or whose
// session was revoked or ran out) gets no more previews. Those stored before this was recorded
// have no known session and are dropped; their browsers subscribe again when push is turned on.
const char* const kPushV2 = R"SQL(
DELETE FROM push_subscriptions;
ALTER TABLE push_subscriptions ADD COLUMN session_id TEXT REFERENCES sessions(id) ON DELETE CASCADE;
ALTER TABLE push_subscriptions ADD COLUMN failures INTEGER NOT NULL DEFAULT 0;
ALTER TABLE push_subscriptions ADD COLUMN failing_since INTEGER;
CREATE INDEX push_subscriptions_session ON push_subscriptions (session_id);
)SQL";

// Made on the first notification for someone with a subscription: a service whose users never
// subscribe runs no delivery thread and never needs the key.
class Notifier {
 public:
  explicit Notifier(App& app) : app_(app) {}

  void notificationCreated(const std::string& userId, const nlohmann::json& notification) {
    if (delivery_) takeOutcomes();
    const auto now = nowMillis();
    auto st = app_.db.query(
        "SELECT p.endpoint, p.p256dh, p.auth, p.failures FROM push_subscriptions p"
        " JOIN sessions s ON s.id = p.session_id"
        " WHERE p.user_id = ? AND s.revoked_at IS NULL AND s.refresh_expires_at > ?",
        userId, now);
    std::string payload;
    while (st.step()) {
      if (!delivery_) {
        DeliveryOptions options;
        options.subject = app_.config.vapidSubject;
        options.endpoints.allowLoopback = app_.config.pushAllowLoopback;
        delivery_ = std::make_unique<PushDelivery>(loadOrCreateVapidKeys(app_.db), std::move(options));
      }
      if (payload.empty()) payload = notification.dump();
      delivery_->enqueue(PushJob{st.text(0), st.text(1), st.text(2), payload, st.integer(3) > 0});
    }
  }

 private:
  void takeOutcomes() {
    const auto outcomes = delivery_->takeOutcomes();
    if (outcomes.gone.empty() && outcomes.failed.empty() && outcomes.delivered.empty()) return;
    const auto now = nowMillis();
    db::Transaction tx(app_.db);
    for (const auto& endpoint : outcomes.gone)
      app_.db.run("DELETE FROM push_subscriptions WHERE endpoint = ?", endpoint);
    for (const auto& endpoint : outcomes.delivered)
      app_.db.run(
          "UPDATE push_subscriptions SET failures = 0, failing_since = NULL WHERE endpoint = ? AND failures "
          "> 0",
          endpoint);
    for (const auto& endpoint : outcomes.failed) {
      app_.db.run(
          "UPDATE push_subscriptions SET failures = failures + 1, failing_since = coalesce(failing_since, ?)"
          " WHERE endpoint = ?",
          now, endpoint);
      app_.db.run(
          "DELETE FROM push_subscriptions WHERE endpoint = ? AND failures >= ? AND failing_since <= ?",
          endpoint, kFailuresToDrop, now - kFailingForMs);
    }
    tx.commit();
  }

  App& app_;
  std::unique_ptr<PushDelivery> delivery_;
};

}  // namespace

void registerPush(App& app) {
  app.db.addMigration(
      {"push", 1, "CREATE INDEX push_subscriptions_user ON push_subscriptions (user_id);", {}});
  app.db.addMigration({"push", 2, kPushV2, {}});
  auto notifier = std::make_shared<Notifier>(app);
  app.notificationCreated = [notifier](const std::string& userId, const nlohmann::json& notification) {
    notifier->notificationCreated(userId, notification);
  };
  app.revocations.subscribe([&app](const Revocation& r) {
    if (r.kind == Revocation::Kind::Session)
      app.db.run("DELETE FROM push_subscriptions WHERE session_id = ?", r.sessionId);
  });
}

}  // namespace zelto::push
