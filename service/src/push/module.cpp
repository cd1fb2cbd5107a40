#include "push/module.hpp"

#include "core/app.hpp"
#include "push/delivery.hpp"

namespace zelto::push {

namespace {

// Made on the first notification for someone with a subscription: a service whose users never
// subscribe runs no delivery thread and never needs the key.
class Notifier {
 public:
  explicit Notifier(App& app) : app_(app) {}

  void notificationCreated(const std::string& userId, const nlohmann::json& notification) {
    if (delivery_) {
      for (const auto& endpoint : delivery_->takeGone())
        app_.db.run("DELETE FROM push_subscriptions WHERE endpoint = ?", endpoint);
    }
    auto st =
        app_.db.query("SELECT endpoint, p256dh, auth FROM push_subscriptions WHERE user_id = ?", userId);
    std::string payload;
    while (st.step()) {
      if (!delivery_) {
        DeliveryOptions options;
        options.subject = app_.config.vapidSubject;
        delivery_ = std::make_unique<PushDelivery>(loadOrCreateVapidKeys(app_.db), std::move(options));
      }
      if (payload.empty()) payload = notification.dump();
      delivery_->enqueue(PushJob{st.text(0), st.text(1), st.text(2), payload});
    }
  }

 private:
  App& app_;
  std::unique_ptr<PushDelivery> delivery_;
};

}  // namespace

void registerPush(App& app) {
  app.db.addMigration(
      {"push", 1, "CREATE INDEX push_subscriptions_user ON push_subscriptions (user_id);", {}});
  auto notifier = std::make_shared<Notifier>(app);
  app.notificationCreated = [notifier](const std::string& userId, const nlohmann::json& notification) {
    notifier->notificationCreated(userId, notification);
  };
}

}  // namespace zelto::push
