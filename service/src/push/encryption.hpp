// The encrypted body of a push message: the "aes128gcm" content coding (RFC 8188) with the keys
// agreed as Web Push message encryption (RFC 8291) says, in one record.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "push/ecKeys.hpp"

namespace zelto::push {

// The largest plaintext one push message carries: push services take bodies of up to 4096 bytes,
// of which the header takes 86 and the record's delimiter and tag 17.
constexpr std::size_t kMaxPlaintext = 3993;

struct SubscriptionKeys {
  std::string p256dh;  // the user agent's public point, 65 bytes
  Pkey receiver;       // the same as a key
  std::string auth;    // the authentication secret, 16 bytes
};

// Decodes a subscription's base64url keys; nullopt unless `p256dh` is a point on P-256 and
// `auth` holds 16 bytes.
std::optional<SubscriptionKeys> decodeSubscriptionKeys(std::string_view p256dh, std::string_view auth);

// Fixed sender key and salt, for reproducing known answers; fresh random ones otherwise.
struct EncryptionFixture {
  EVP_PKEY* senderKey = nullptr;
  std::string salt;
};

// The request body for `plaintext` (at most kMaxPlaintext bytes; longer throws std::length_error).
std::string encryptPushMessage(std::string_view plaintext, const SubscriptionKeys& keys,
                               const EncryptionFixture* fixture = nullptr);

}  // namespace zelto::push
