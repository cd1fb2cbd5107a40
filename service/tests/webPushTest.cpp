// Web Push: the message encryption against the published example, subscription keys and
// endpoints, and the bound of the delivery queue.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/crypto.hpp"
#include "push/delivery.hpp"
#include "push/encryption.hpp"
#include "push/endpoint.hpp"

using namespace zelto;
using namespace zelto::push;

namespace {
std::string decode(std::string_view text) { return base64UrlDecode(text).value(); }

// The worked example of RFC 8291 (Appendix A).
constexpr char kUaPublic[] =
    "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4";
constexpr char kAuth[] = "BTBZMqHH6r4Tts7J_aSIgg";
}  // namespace

TEST(PushEncryption, ReproducesThePublishedExample) {
  const auto senderKey = keyPairFromRaw(
      decode("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"),
      decode("BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8"));
  ASSERT_TRUE(senderKey);
  const EncryptionFixture fixture{senderKey.get(), decode("DGv6ra1nlYgDCS1FRnbzlw")};
  const auto keys = decodeSubscriptionKeys(kUaPublic, kAuth);
  ASSERT_TRUE(keys);
  EXPECT_EQ(
      base64UrlEncode(encryptPushMessage("When I grow up, I want to be a watermelon", *keys, &fixture)),
      "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8w"
      "EqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");

  // Fresh keys and salt every time; the size is bounded by what push services accept.
  EXPECT_NE(encryptPushMessage("x", *keys), encryptPushMessage("x", *keys));
  EXPECT_EQ(encryptPushMessage(std::string(kMaxPlaintext, 'a'), *keys).size(), 4096u);
  EXPECT_THROW(encryptPushMessage(std::string(kMaxPlaintext + 1, 'a'), *keys), std::length_error);
}

TEST(PushEncryption, AcceptsOnlyUsableSubscriptionKeys) {
  std::string offCurve = decode(kUaPublic);
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  const struct {
    std::string p256dh, auth;
    bool usable;
  } cases[] = {
      {kUaPublic, kAuth, true},
      {std::string(kUaPublic) + "=", std::string(kAuth) + "==", true},  // padded base64url
      {base64UrlEncode(offCurve), kAuth, false},
      {base64UrlEncode(decode(kUaPublic).substr(1)), kAuth, false},  // no point format byte
      {kUaPublic, base64UrlEncode(std::string(15, 'a')), false},
      {"BNc", "tBH", false},
      {"not base64!", kAuth, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeSubscriptionKeys(c.p256dh, c.auth).has_value(), c.usable) << c.p256dh;
}

TEST(PushEndpoints, AreHttpsOrThisMachine) {
  const struct {
    const char* url;
    const char* origin;  // nullptr: refused
    const char* target;
  } cases[] = {
      {"https://fcm.googleapis.com/fcm/send/abc:def", "https://fcm.googleapis.com", "/fcm/send/abc:def"},
      {"https://Push.Example.com:8443/x?y=1", "https://push.example.com:8443", "/x?y=1"},
      {"https://push.example.com:443", "https://push.example.com", "/"},
      {"https://push.example.com?token=1", "https://push.example.com", "/?token=1"},
      {"https://[2001:db8::1]/p", "https://[2001:db8::1]", "/p"},
      {"http://127.0.0.1:9000/push/1", "http://127.0.0.1:9000", "/push/1"},
      {"http://localhost/push", "http://localhost", "/push"},
      {"http://[::1]:81/push", "http://[::1]:81", "/push"},
      {"http://push.example.com/x", nullptr, nullptr},
      {"http://localhost.example.com/x", nullptr, nullptr},
      {"http://127.0.0.1.example.com/x", nullptr, nullptr},
      {"https://user@push.example.com/x", nullptr, nullptr},
      {"https://push.example.com:0/x", nullptr, nullptr},
      {"https://push.example.com:99999/x", nullptr, nullptr},
      {"https:///x", nullptr, nullptr},
      {"https://push.example.com/a b", nullptr, nullptr},
      {"https://push.example.com/x#frag", nullptr, nullptr},
      {"https://push.exa_mple.com/x", nullptr, nullptr},
      {"file:///etc/passwd", nullptr, nullptr},
      {"ftp://push.example.com/x", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto parsed = parsePushEndpoint(c.url);
    ASSERT_EQ(parsed.has_value(), c.origin != nullptr) << c.url;
    if (!parsed) continue;
    EXPECT_EQ(parsed->origin, c.origin) << c.url;
    EXPECT_EQ(parsed->target, c.target) << c.url;
  }
  EXPECT_FALSE(parsePushEndpoint("https://push.example.com/" + std::string(2048, 'a')));
}

TEST(PushDelivery, DropsWhatDoesNotFitTheQueueWithoutWaiting) {
  // A push service that takes connections and never answers.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/push";

  const auto key = generateP256();
  DeliveryOptions options;
  options.maxQueued = 3;
  options.maxInFlight = 1;
  options.subject = "mailto:test@example.com";
  {
    PushDelivery delivery(VapidKeys{privateKeyToPem(key.get()), base64UrlEncode(publicPoint(key.get()))},
                          options);
    const PushJob job{endpoint, kUaPublic, kAuth, R"({"title":"t"})"};
    EXPECT_TRUE(delivery.enqueue(job));
    EXPECT_TRUE(delivery.enqueue(job));
    EXPECT_TRUE(delivery.enqueue(job));
    EXPECT_FALSE(delivery.enqueue(job));
    EXPECT_TRUE(delivery.takeGone().empty());
  }  // ends with the exchange still waiting
  ::close(listener);
}
