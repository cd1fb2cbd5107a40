// Sends push messages from a bounded queue on a thread of its own, so that neither the encryption
// nor the push service's answer ever holds up the request that raised the notification.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "push/vapid.hpp"

namespace zelto::push {

struct PushJob {
  std::string endpoint;
  std::string p256dh;  // base64url, as the subscription gave them
  std::string auth;
  std::string payload;  // the plaintext, JSON
};

struct DeliveryOptions {
  std::size_t maxQueued = 1000;  // waiting and in flight; more is dropped
  std::size_t maxInFlight = 16;
  std::chrono::seconds ttl{24 * 3600};  // how long the push service keeps an undelivered message
  std::chrono::seconds timeout{15};     // one whole exchange with a push service
  std::string subject;                  // the VAPID contact ("mailto:…" or "https://…")
  std::string extraAuthorities;         // PEM certificates trusted besides the system's (tests)
};

class PushDelivery {
 public:
  PushDelivery(const VapidKeys& keys, DeliveryOptions options);
  ~PushDelivery();
  PushDelivery(const PushDelivery&) = delete;
  PushDelivery& operator=(const PushDelivery&) = delete;

  // Queues one message; answers false, and drops it, when the queue is full. Never blocks.
  bool enqueue(PushJob job);

  // Endpoints whose push service answered 404 or 410 (or whose keys cannot be used) since the
  // last call: their subscriptions are gone for good.
  std::vector<std::string> takeGone();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelto::push
