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
// value() throws on text that does not decode, so a mistyped constant stops the test instead of
// passing on as wrong bytes.
std::string decode(std::string_view text) { return base64UrlDecode(text).value(); }

// The worked example of RFC 8291 (Appendix A).
constexpr char kUaPublic[] =
    "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4";
// These 22 characters decode to 16 bytes, the length an auth secret must have; the key table below
// refuses one of 15.
constexpr char kAuth[] = "BTBZMqHH6r4Tts7J_aSIgg";
}  // namespace

// Encryption normally draws a new sender key and salt for each call, so its output cannot be
// predicted. The fixture supplies both, which makes the result repeatable and lets it be compared
// character by character.
TEST(PushEncryption, ReproducesThePublishedExample) {
  // The private number (32 bytes) comes first, then the matching uncompressed public point (65
  // bytes).
  const auto senderKey = keyPairFromRaw(
      decode("yfWPiYE-n46HLnH0KqZOF1fJJU3MYrct3AELtAQ-oRw"),
      decode("BP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8wEqKK6PBru3jl7A8"));
  ASSERT_TRUE(senderKey);
  // The fixture borrows the raw key pointer, so senderKey has to stay alive until the last call
  // that uses the fixture.
  const EncryptionFixture fixture{senderKey.get(), decode("DGv6ra1nlYgDCS1FRnbzlw")};
  const auto keys = decodeSubscriptionKeys(kUaPublic, kAuth);
  ASSERT_TRUE(keys);
  // The result is one binary body: the salt, the record size, the length of the sender's public
  // key and that key, then the ciphertext. That is why the expected text begins with the fixture's
  // salt and goes on with its public point.
  EXPECT_EQ(
      base64UrlEncode(encryptPushMessage("When I grow up, I want to be a watermelon", *keys, &fixture)),
      "DGv6ra1nlYgDCS1FRnbzlwAAEABBBP4z9KsN6nGRTbVYI_c7VJSPQTBtkgcy27mlmlMoZIIgDll6e3vCYLocInmYWAmS6TlzAC8w"
      "EqKK6PBru3jl7A_yl95bQpu6cVPTpK4Mqgkf1CXztLVBSt2Ks3oZwbuwXPXLWyouBWLVWGNWQexSgSxsj_Qulcy4a-fN");

  // Fresh keys and salt every time; the size is bounded by what push services accept.
  EXPECT_NE(encryptPushMessage("x", *keys), encryptPushMessage("x", *keys));
  // The example above turns 41 characters into 144 bytes, an overhead of 103. With the same
  // overhead, 3993 characters fill the 4096 bytes exactly.
  EXPECT_EQ(encryptPushMessage(std::string(kMaxPlaintext, 'a'), *keys).size(), 4096u);
  // One character more must throw; cutting the text short would deliver a damaged message
  // unnoticed.
  EXPECT_THROW(encryptPushMessage(std::string(kMaxPlaintext + 1, 'a'), *keys), std::length_error);
}

TEST(PushEncryption, AcceptsOnlyUsableSubscriptionKeys) {
  std::string offCurve = decode(kUaPublic);
  // Byte 64 is the last one of the Y coordinate. Flipping its lowest bit leaves the length and the
  // format byte right, so only a check that the point lies on the curve can refuse this key.
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  // The refused rows cover a point off the curve, a point of 64 bytes, a secret of 15 bytes, a
  // pair that is far too short, and text outside the base64url alphabet.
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

// An accepted URL is split into an origin, which says where to connect, and a target, which goes
// into the request line. The origin comes out normalized: the host in lower case and the default
// port left out, so spellings of one service compare equal. An empty path becomes "/", also in
// front of a query.
TEST(PushEndpoints, AcceptHttpsToPublicHostsAndLoopbackOnlyWhenAllowed) {
  const struct {
    const char* url;
    bool allowLoopback;
    const char* origin;
    const char* target;
  } cases[] = {
      {"https://fcm.googleapis.com/fcm/send/abc:def", false, "https://fcm.googleapis.com",
       "/fcm/send/abc:def"},
      {"https://Push.Example.com:8443/x?y=1", false, "https://push.example.com:8443", "/x?y=1"},
      {"https://push.example.com:443", false, "https://push.example.com", "/"},
      {"https://push.example.com?token=1", false, "https://push.example.com", "/?token=1"},
      {"https://[2001:db8::1]/p", false, "https://[2001:db8::1]", "/p"},
      {"https://8.8.8.8/p", false, "https://8.8.8.8", "/p"},
      {"http://127.0.0.1:9000/push/1", true, "http://127.0.0.1:9000", "/push/1"},
      {"http://localhost/push", true, "http://localhost", "/push"},
      {"http://[::1]:81/push", true, "http://[::1]:81", "/push"},
      {"http://[::ffff:127.0.0.1]/push", true, "http://[::ffff:127.0.0.1]", "/push"},
      {"https://127.0.0.2:8443/push", true, "https://127.0.0.2:8443", "/push"},
      {"https://push.localhost/push", true, "https://push.localhost", "/push"},
  };
  for (const auto& c : cases) {
    const auto checked = checkPushEndpoint(c.url, {.allowLoopback = c.allowLoopback});
    // ASSERT rather than EXPECT, because the next lines dereference the endpoint, which is empty
    // after a refusal.
    ASSERT_TRUE(checked.endpoint) << c.url << ": " << checked.refusal;
    EXPECT_EQ(checked.endpoint->origin, c.origin) << c.url;
    EXPECT_EQ(checked.endpoint->target, c.target) << c.url;
  }
}

// Every address a push service may not be reached at, in every form it can be written, and the
// reason the refusal names.
TEST(PushEndpoints, RefuseAddressesInsideAndTheirDisguises) {
  const struct {
    const char* url;
    const char* reason;  // part of the refusal
    // Rows that set this show how narrow the permission is: private and link-local addresses, and
    // plain http to other hosts, stay refused.
    bool allowLoopback = false;
  } cases[] = {
      {"https://127.0.0.1/p", "loopback"},
      {"https://127.255.0.1/p", "loopback"},
      {"https://localhost/p", "loopback"},
      {"https://localhost./p", "loopback"},
      {"https://push.localhost/p", "loopback"},
      {"http://127.0.0.1:9000/p", "loopback"},
      {"https://[::1]/p", "loopback"},
      {"https://[0:0:0:0:0:0:0:1]/p", "loopback"},
      {"https://[::ffff:127.0.0.1]/p", "loopback"},
      {"https://[::ffff:7f00:1]/p", "loopback"},
      {"https://[64:ff9b::127.0.0.1]/p", "loopback"},
      {"https://2130706433/p", "loopback"},
      {"https://127.1/p", "loopback"},
      {"https://127.0.1/p", "loopback"},
      {"https://0177.0.0.1/p", "loopback"},
      {"https://0x7f.0.0.1/p", "loopback"},
      {"https://0x7F000001/p", "loopback"},
      {"https://017700000001/p", "loopback"},
      {"https://127.0.0.1.:8443/p", "loopback"},
      {"https://10.0.0.1/p", "private"},
      {"https://10.255.255.255/p", "private"},
      {"https://172.16.0.1/p", "private"},
      {"https://172.31.255.255/p", "private"},
      {"https://192.168.1.1/p", "private"},
      {"https://100.64.0.1/p", "private"},
      {"https://167772161/p", "private"},  // 10.0.0.1
      {"https://0xc0.0xa8.1.1/p", "private"},
      {"https://012.1/p", "private"},  // 10.0.0.1
      {"https://[::ffff:10.0.0.1]/p", "private"},
      {"https://[::ffff:c0a8:101]/p", "private"},
      {"https://[fec0::1]/p", "private"},
      {"https://169.254.169.254/p", "link-local"},
      {"https://2852039166/p", "link-local"},  // 169.254.169.254
      {"https://[fe80::1]/p", "link-local"},
      {"https://[febf::1]/p", "link-local"},
      {"https://[::ffff:169.254.169.254]/p", "link-local"},
      {"https://[fc00::1]/p", "unique local"},
      {"https://[fd12:3456::1]/p", "unique local"},
      {"https://0.0.0.0/p", "unspecified"},
      {"https://0/p", "unspecified"},
      {"https://0.1.2.3/p", "unspecified"},
      {"https://[::]/p", "unspecified"},
      {"https://[::ffff:0.0.0.0]/p", "unspecified"},
      {"https://224.0.0.1/p", "multicast"},
      {"https://239.255.255.250/p", "multicast"},
      {"https://[ff02::1]/p", "multicast"},
      {"https://[::ffff:224.0.0.1]/p", "multicast"},
      {"https://255.255.255.255/p", "reserved"},
      {"https://240.0.0.1/p", "reserved"},
      {"https://[::127.0.0.1]/p", "reserved"},
      // Public addresses, but not as a push service writes them.
      {"https://134744072/p", "four decimal numbers"},  // 8.8.8.8
      {"https://8.8.8.010/p", "four decimal numbers"},
      {"https://8.8.2056/p", "four decimal numbers"},
      {"https://0x7f.1/p", "four decimal numbers", true},
      {"https://1.2.3.256/p", "not a valid address"},
      {"https://push.example.123/p", "not a valid address"},
      {"https://[1::2::3]/p", "not a valid address"},
      {"https://[::1%25lo]/p", "not a valid address"},
      // Plain http only to this machine, and only when allowed.
      {"http://push.example.com/x", "https"},
      {"http://push.example.com/x", "https", true},
      {"http://localhost.example.com/x", "https", true},
      {"http://127.0.0.1.example.com/x", "https", true},
      {"http://8.8.8.8/x", "https", true},
      {"https://10.0.0.1/p", "private", true},
      {"http://[fe80::1]/p", "link-local", true},
      // Not an address at all.
      {"https://user@push.example.com/x", "not a valid address"},
      {"https://push.example.com:0/x", "not a valid address"},
      {"https://push.example.com:99999/x", "not a valid address"},
      {"https:///x", "not a valid address"},
      {"https://push.example.com/a b", "not a valid address"},
      {"https://push.example.com/x#frag", "not a valid address"},
      {"https://push.exa_mple.com/x", "not a valid address"},
      {"file:///etc/passwd", "https"},
      {"ftp://push.example.com/x", "https"},
  };
  for (const auto& c : cases) {
    const auto checked = checkPushEndpoint(c.url, {.allowLoopback = c.allowLoopback});
    EXPECT_FALSE(checked.endpoint) << c.url;
    // Only part of the text is compared, so the wording may change as long as it still names the
    // reason.
    EXPECT_NE(checked.refusal.find(c.reason), std::string::npos) << c.url << ": " << checked.refusal;
  }
  // At 2073 characters, this URL differs from acceptable ones only in its length.
  EXPECT_FALSE(checkPushEndpoint("https://push.example.com/" + std::string(2048, 'a'), {}).endpoint);
}

// The listener never calls accept(), but the kernel completes connections from its backlog. A
// delivery can therefore connect and send, then waits for an answer that does not come, which
// keeps its place in the queue taken.
TEST(PushDelivery, DropsWhatDoesNotFitTheQueueWithoutWaiting) {
  // A push service that takes connections and never answers.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and bind() picks a free one; getsockname() then writes the chosen
  // port back into this struct.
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
  // The limit has to include the job being sent. Otherwise the fourth enqueue below would succeed
  // or fail depending on whether the worker had already taken the first.
  options.maxQueued = 3;
  options.maxInFlight = 1;
  options.subject = "mailto:test@example.com";
  options.endpoints.allowLoopback = true;
  {
    // The inner scope destroys the delivery while the listener is still open, so its destructor
    // has to cope with an unanswered exchange.
    PushDelivery delivery(VapidKeys{privateKeyToPem(key.get()), base64UrlEncode(publicPoint(key.get()))},
                          options);
    const PushJob job{endpoint, kUaPublic, kAuth, R"({"title":"t"})"};
    EXPECT_TRUE(delivery.enqueue(job));
    EXPECT_TRUE(delivery.enqueue(job));
    EXPECT_TRUE(delivery.enqueue(job));
    EXPECT_FALSE(delivery.enqueue(job));
    // A push still waiting for its answer must not be reported as gone.
    EXPECT_TRUE(delivery.takeOutcomes().gone.empty());
  }  // ends with the exchange still waiting
  ::close(listener);
}

// Time is passed in as an argument, so the test ages the kept headers by adding to now instead of
// waiting.
TEST(VapidSigner, KeepsTokensForABoundedNumberOfPushServices) {
  const auto key = generateP256();
  VapidSigner signer({privateKeyToPem(key.get()), base64UrlEncode(publicPoint(key.get()))},
                     "mailto:test@example.com");
  const std::int64_t now = 1'800'000'000;
  const std::string first = signer.authorization("https://push.example.com", now);
  // Signatures are random: the same header again is the kept one.
  EXPECT_EQ(signer.authorization("https://push.example.com", now + 60), first);
  // Each origin is signed one step later than the one before, from now + 1 to now + 2000, which
  // gives the entries a clear order of age with the first header as the oldest.
  for (int i = 0; i < 2000; ++i)
    signer.authorization("https://p" + std::to_string(i) + ".example.com", now + 1 + i);
  // 2000 origins are several times the bound, so entries must have been dropped on the way.
  EXPECT_LE(signer.cachedAudiences(), 256u);
  // The newest are kept, the oldest went.
  const std::string newest = signer.authorization("https://p1999.example.com", now + 2000);
  EXPECT_EQ(signer.authorization("https://p1999.example.com", now + 2060), newest);
  // Its entry was dropped, so the header is signed anew and differs.
  EXPECT_NE(signer.authorization("https://push.example.com", now + 2060), first);
}
