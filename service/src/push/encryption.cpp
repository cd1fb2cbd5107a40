/*
 * Builds the whole request body of a push message from the plaintext and a subscription's decoded
 * keys. An ECDH agreement between a sender key and the browser's key is mixed with the auth secret
 * into keying material, from which the salt then derives the content key and the nonce. The body
 * is a header with the salt, record size and sender's public point, followed by one encrypted
 * record. The browser repeats the derivation from that header and its own private key, so the
 * order and length of each input must stay exactly as they are.
 */
#include "push/encryption.hpp"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/crypto.hpp"

namespace zelto::push {

namespace {

constexpr std::uint32_t kRecordSize = 4096;

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// HKDF-SHA-256 (RFC 5869), extract and expand in one call.
std::string hkdf(std::string_view salt, std::string_view ikm, std::string_view info, std::size_t length) {
  // The algorithm is looked up once; each call gets its own context.
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  // A failed lookup leaves `kdf` null, which ends in the same exception as a context that could
  // not be made.
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(kdf ? EVP_KDF_CTX_new(kdf) : nullptr);
  if (!ctx) throw CryptoError("HKDF is not available");
  char digest[] = "SHA256";
  // The parameters only point at the caller's bytes, which must outlive the derive call. The casts
  // are there because the constructors take non-const pointers; HKDF only reads them.
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
      OSSL_PARAM_construct_end()};
  std::string out(length, '\0');
  if (EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), out.size(), params) != 1)
    throw CryptoError("HKDF failed");
  return out;
}

// Answers the ciphertext with its 16-byte tag appended. OpenSSL takes the key and nonce as bare
// pointers, so the caller must pass exactly 16 and 12 bytes.
std::string aes128gcm(std::string_view key, std::string_view nonce, std::string_view plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(plaintext.size() + 16, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0, final = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes + written, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, bytes + written + final) != 1)
    throw CryptoError("AES-128-GCM failed");
  // GCM adds no padding: 100 bytes of plaintext give 100 of ciphertext and 116 in all.
  out.resize(static_cast<std::size_t>(written + final) + 16);
  return out;
}

}  // namespace

std::optional<SubscriptionKeys> decodeSubscriptionKeys(std::string_view p256dh, std::string_view auth) {
  auto point = base64UrlDecode(p256dh);
  auto secret = base64UrlDecode(auth);
  // Only the secret's length is tested here; publicKeyFromPoint tests the point's length and form.
  if (!point || !secret || secret->size() != 16) return std::nullopt;
  auto receiver = publicKeyFromPoint(*point);
  if (!receiver) return std::nullopt;
  // The point is moved only now, after the key has been made from its bytes.
  return SubscriptionKeys{std::move(*point), std::move(receiver), std::move(*secret)};
}

std::string encryptPushMessage(std::string_view plaintext, const SubscriptionKeys& keys,
                               const EncryptionFixture* fixture) {
  // At the limit the record is 3993 + 1 + 16 = 4010 bytes, which with the 86-byte header makes a
  // body of exactly 4096.
  if (plaintext.size() > kMaxPlaintext) throw std::length_error("a push message holds at most 3993 bytes");
  Pkey fresh;
  // A fixture's key is only borrowed; a generated one is owned by `fresh` until the function
  // returns.
  EVP_PKEY* sender = fixture ? fixture->senderKey : nullptr;
  if (!sender) {
    fresh = generateP256();
    sender = fresh.get();
  }
  // A new salt and sender key give each message its own content key and nonce. GCM must never use
  // the same pair for two messages. A fixture's salt has to be 16 bytes, since the header carries
  // no length for it.
  std::string salt = fixture ? fixture->salt : std::string(16, '\0');
  if (!fixture && RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), 16) != 1)
    throw CryptoError("no random bytes");

  const std::string senderPoint = publicPoint(sender);

  // The input keying material binds the agreement to both public keys and the auth secret.
  std::string keyInfo = "WebPush: info";
  // The zero byte is part of the format. The receiver's point comes before the sender's: 13 + 1 +
  // 65 + 65 = 144 bytes.
  keyInfo.push_back('\0');
  keyInfo += keys.p256dh;
  keyInfo += senderPoint;
  const std::string ikm = hkdf(keys.auth, ecdhSecret(sender, keys.receiver.get()), keyInfo, 32);
  // The explicit lengths keep the closing zero byte, which a view made from the literal alone
  // would lose: 27 characters and the zero make 28. Likewise 24 for the nonce below.
  const std::string cek = hkdf(salt, ikm, std::string_view("Content-Encoding: aes128gcm\0", 28), 16);
  const std::string nonce = hkdf(salt, ikm, std::string_view("Content-Encoding: nonce\0", 24), 12);

  // One record, the last: the plaintext and the delimiter 0x02.
  std::string record(plaintext);
  // 0x02 marks the last record; 0x01 would announce another. As the first record has sequence
  // number 0, the derived nonce is used unchanged.
  record.push_back('\x02');

  std::string body = salt;
  // Big-endian, highest byte first: 4096 is written as 00 00 10 00.
  for (int shift = 24; shift >= 0; shift -= 8)
    body.push_back(static_cast<char>((kRecordSize >> shift) & 0xff));
  // One byte holds the length of the sender's point, 65.
  body.push_back(static_cast<char>(senderPoint.size()));
  body += senderPoint;
  body += aes128gcm(cek, nonce, record);
  return body;
}

}  // namespace zelto::push
