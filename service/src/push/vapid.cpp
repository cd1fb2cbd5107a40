/*
 * Builds the Authorization value that push requests carry. The key pair comes from the settings
 * table through `loadOrCreateVapidKeys`; `VapidSigner` parses the PEM once, and `authorization`
 * calls `token`, which signs through `es256`, when it has no usable cached value. The cache holds
 * the finished header text, so a hit costs no signing.
 */
#include "push/vapid.hpp"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/crypto.hpp"
#include "db/database.hpp"

namespace zelto::push {

namespace {

// In seconds, like `nowSeconds`. A token signed at 0 expires at 43200 and is reused up to and
// including 39600; at 39601 less than 3600 is left and a new one is signed.
constexpr std::int64_t kLifetime = 12 * 3600;
constexpr std::int64_t kRenewBefore = 3600;
// Push services a signer keeps tokens for; every browser vendor has one, so this is generous.
constexpr std::size_t kMaxCached = 256;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// ES256 wants the signature as r and s, 32 bytes each; OpenSSL gives it DER-encoded.
std::string es256(EVP_PKEY* key, std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1)
    throw CryptoError("could not sign the VAPID token");
  // The call without a buffer gives an upper bound for the size; the second sets `length` to the
  // bytes really written, so the parse below goes by `length`, not `der.size()`.
  std::string der(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw CryptoError("could not sign the VAPID token");
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length)));
  const BIGNUM *r = nullptr, *s = nullptr;
  if (!sig) throw CryptoError("could not read the VAPID signature");
  // `r` and `s` are lent by `sig`: they are not freed here and have to be copied out while it
  // lives.
  ECDSA_SIG_get0(sig.get(), &r, &s);
  std::string raw(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  // Pads with zeros on the left: an `r` that fits in 31 bytes gets one leading zero byte, so `s`
  // still starts at offset 32.
  if (BN_bn2binpad(r, out, 32) != 32 || BN_bn2binpad(s, out + 32, 32) != 32)
    throw CryptoError("could not read the VAPID signature");
  return raw;
}

}  // namespace

VapidKeys loadOrCreateVapidKeys(db::Database& db) {
  auto pem = db.text("SELECT value FROM settings WHERE key = 'vapid_private_key'");
  auto publicKey = db.text("SELECT value FROM settings WHERE key = 'vapid_public_key'");
  if (pem && publicKey) return {*pem, *publicKey};
  auto key = generateP256();
  VapidKeys made{privateKeyToPem(key.get()), base64UrlEncode(publicPoint(key.get()))};
  // One transaction for both rows, so that a failure between them cannot leave a new private key
  // beside an old public one.
  db::Transaction tx(db);
  db.run("INSERT OR REPLACE INTO settings (key, value) VALUES ('vapid_private_key', ?)", made.privatePem);
  db.run("INSERT OR REPLACE INTO settings (key, value) VALUES ('vapid_public_key', ?)", made.publicKey);
  tx.commit();
  return made;
}

VapidSigner::VapidSigner(const VapidKeys& keys, std::string subject)
    : key_(privateKeyFromPem(keys.privatePem)), publicKey_(keys.publicKey), subject_(std::move(subject)) {
  if (!key_) throw CryptoError("the stored VAPID key cannot be read");
}

std::string VapidSigner::token(const std::string& audience, std::int64_t expires) const {
  const std::string header = base64UrlEncode(R"({"typ":"JWT","alg":"ES256"})");
  const std::string claims =
      base64UrlEncode(nlohmann::json{{"aud", audience}, {"exp", expires}, {"sub", subject_}}.dump());
  // The signature covers the encoded text including the dot, so the string signed must be the very
  // one that is sent.
  const std::string signingInput = header + "." + claims;
  return signingInput + "." + base64UrlEncode(es256(key_.get(), signingInput));
}

std::string VapidSigner::authorization(const std::string& audience, std::int64_t nowSeconds) {
  if (cache_.size() >= kMaxCached && !cache_.contains(audience)) {
    // Tokens due for renewal are worth nothing; failing that, the oldest goes.
    std::erase_if(cache_,
                  [nowSeconds](const auto& kv) { return kv.second.expires - nowSeconds < kRenewBefore; });
    // Reached with a full cache when the sweep freed nothing. All tokens get the same lifetime, so
    // the earliest expiry marks the one signed longest ago.
    if (cache_.size() >= kMaxCached)
      cache_.erase(std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
        return a.second.expires < b.second.expires;
      }));
  }
  auto& cached = cache_[audience];
  // An empty header marks an entry that `operator[]` has just made.
  if (cached.header.empty() || cached.expires - nowSeconds < kRenewBefore) {
    cached.expires = nowSeconds + kLifetime;
    cached.header = "vapid t=" + token(audience, cached.expires) + ", k=" + publicKey_;
  }
  return cached.header;
}

}  // namespace zelto::push
