// P-256 keys through OpenSSL: generating, importing and exporting them, and the ECDH agreement.
// Raw keys travel as byte strings (`std::string`): a public key as its 65-byte uncompressed point.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelto::push {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Thrown when OpenSSL fails in a way the caller cannot fix (out of memory, a broken library).
struct CryptoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Pkey generateP256();
// The uncompressed point of a key (65 bytes).
std::string publicPoint(EVP_PKEY* key);
// A public key from an uncompressed point; null when the bytes are not a point on the curve.
Pkey publicKeyFromPoint(std::string_view point);
// A key pair from its 32-byte private scalar and its public point (fixed keys in tests).
Pkey keyPairFromRaw(std::string_view scalar, std::string_view point);
Pkey privateKeyFromPem(std::string_view pem);
std::string privateKeyToPem(EVP_PKEY* key);
// The shared secret of an ECDH agreement (32 bytes).
std::string ecdhSecret(EVP_PKEY* own, EVP_PKEY* peer);

}  // namespace zelto::push
