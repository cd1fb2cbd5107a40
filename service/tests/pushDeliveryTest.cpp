// Push delivery against push services on loopback addresses: the address actually connected is
// checked again, and one push service that never answers cannot hold up the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/crypto.hpp"
#include "loopbackPushServices.hpp"
#include "push/delivery.hpp"

using namespace zelto;
using namespace zelto::push;
using namespace zelto::pushtest;

namespace {

DeliveryOptions options(bool allowLoopback) {
  DeliveryOptions o;
  o.subject = "mailto:test@example.com";
  o.endpoints.allowLoopback = allowLoopback;
  o.timeout = std::chrono::seconds(600);  // a push service that never answers holds its slot throughout
  return o;
}

PushJob job(const std::string& endpoint) {
  return PushJob{endpoint,
                 "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4",
                 "BTBZMqHH6r4Tts7J_aSIgg", R"({"title":"t"})"};
}

VapidKeys vapidKeys() {
  const auto key = generateP256();
  return {privateKeyToPem(key.get()), base64UrlEncode(publicPoint(key.get()))};
}

// Collects outcomes until `done` holds for them (for at most a minute).
template <class Done>
DeliveryOutcomes awaitOutcomes(PushDelivery& delivery, Done done) {
  DeliveryOutcomes all;
  for (int i = 0; i < 600 && !done(all); ++i) {
    auto more = delivery.takeOutcomes();
    for (auto list : {&DeliveryOutcomes::gone, &DeliveryOutcomes::failed, &DeliveryOutcomes::delivered})
      (all.*list).insert((all.*list).end(), (more.*list).begin(), (more.*list).end());
    if (!done(all)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return all;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

TEST(PushDelivery, NeverConnectsToAnAddressItMayNotReach) {
  SilentListener target("127.0.0.1");
  const std::string port = std::to_string(target.port);
  // A name that resolves to the loopback address, and a literal stored before the rules changed.
  const std::vector<std::string> endpoints = {"https://localhost:" + port + "/p",
                                              "http://127.0.0.1:" + port + "/p"};
  PushDelivery delivery(vapidKeys(), options(false));
  for (const auto& endpoint : endpoints) ASSERT_TRUE(delivery.enqueue(job(endpoint)));
  const auto outcomes = awaitOutcomes(delivery, [](const DeliveryOutcomes& o) { return o.gone.size() >= 2; });
  // Given up for good, without a connection being made.
  for (const auto& endpoint : endpoints) EXPECT_TRUE(contains(outcomes.gone, endpoint)) << endpoint;
  EXPECT_EQ(target.connected(), 0u);
}

TEST(PushDelivery, APushServiceThatNeverAnswersHoldsOnlyItsShare) {
  SilentListener stuck("127.0.0.1");
  AnsweringService live("127.0.0.2", 201);
  auto o = options(true);
  o.maxInFlight = 5;
  o.maxInFlightPerHost = 4;
  o.maxQueued = 20;
  PushDelivery delivery(vapidKeys(), o);
  const std::string stuckEndpoint = "http://127.0.0.1:" + std::to_string(stuck.port) + "/p";
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(delivery.enqueue(job(stuckEndpoint)));
  // The queue is full of its messages: more of them are dropped, but another push service's
  // message takes the place of one of them.
  EXPECT_FALSE(delivery.enqueue(job(stuckEndpoint)));
  const std::string liveEndpoint = "http://127.0.0.2:" + std::to_string(live.port()) + "/p";
  auto toLive = job(liveEndpoint);
  toLive.failing = true;  // so that its success is reported
  ASSERT_TRUE(delivery.enqueue(toLive));
  const auto outcomes =
      awaitOutcomes(delivery, [&](const DeliveryOutcomes& d) { return contains(d.delivered, liveEndpoint); });
  EXPECT_TRUE(contains(outcomes.delivered, liveEndpoint));
  EXPECT_LE(stuck.connected(), 4u);
}
