// Sends push messages from a bounded queue on a thread of its own, so that neither the encryption
// nor the push service's answer ever holds up the request that raised the notification.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "push/endpoint.hpp"
#include "push/vapid.hpp"

namespace zelto::push {

struct PushJob {
  std::string endpoint;
  std::string p256dh;  // base64url, as the subscription gave them
  std::string auth;
  std::string payload;   // the plaintext, JSON
  bool failing = false;  // the subscription failed lately: its next success is reported
};

struct DeliveryOptions {
  // Messages waiting and in flight. When full, a message for a push service with fewer queued
  // than the one with the most takes the place of that one's newest waiting message; otherwise it
  // is dropped. One push service that never answers thus cannot keep everyone else's out.
  std::size_t maxQueued = 1000;
  std::size_t maxInFlight = 16;
  // One push service (by host) holds at most this many of the slots, so that endpoints that never
  // answer cannot hold up everyone else's messages.
  std::size_t maxInFlightPerHost = 4;
  std::chrono::seconds ttl{24 * 3600};  // how long the push service keeps an undelivered message
  std::chrono::seconds timeout{15};     // one whole exchange with a push service
  std::string subject;                  // the VAPID contact ("mailto:…" or "https://…")
  std::string extraAuthorities;         // PEM certificates trusted besides the system's (tests)
  EndpointPolicy endpoints;             // checked again for the address each connection goes to
};

// What became of the messages sent since the last look, by endpoint.
struct DeliveryOutcomes {
  // 404 or 410, keys that cannot be used, or an address that may not be reached: the
  // subscription is of no further use.
  std::vector<std::string> gone;
  std::vector<std::string> failed;     // no answer, or an answer other than success
  std::vector<std::string> delivered;  // taken in by the push service, for jobs marked `failing`
};

class PushDelivery {
 public:
  PushDelivery(const VapidKeys& keys, DeliveryOptions options);
  ~PushDelivery();
  PushDelivery(const PushDelivery&) = delete;
  PushDelivery& operator=(const PushDelivery&) = delete;

  // Queues one message; answers false, and drops it, when the queue is full (see maxQueued). Never
  // blocks.
  bool enqueue(PushJob job);

  // The outcomes since the last call.
  DeliveryOutcomes takeOutcomes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelto::push
