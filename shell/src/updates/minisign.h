// The minisign file formats (public key, secret key, signature) and Ed25519 signing and
// verification with libsodium. No Qt: the release tool signs with the same code the app verifies
// with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::minisign {

// Any key or signature that is malformed or does not verify. Verification fails closed: a caller
// that catches this must treat the data as unsigned.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
  KeyId keyId{};
  std::array<std::uint8_t, 64> key{};  // libsodium's form: seed, then the public key

  PublicKey publicKey() const;
};

struct Signature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 digest of the data; "Ed": over the data
  KeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};  // over `signature` followed by the trusted comment
};

// The key id as minisign prints it (upper-case hex of the little-endian number, no leading zeros).
std::string keyIdText(const KeyId& id);

// The public-key file (untrusted comment line, then the key line), or the key line alone.
PublicKey parsePublicKey(std::string_view text);
// The form the app is configured with: Base64 of the whole public-key file.
PublicKey decodeConfiguredPublicKey(std::string_view base64);
std::string formatPublicKey(const PublicKey& key);

Signature parseSignature(std::string_view text);
std::string formatSignature(const Signature& signature, std::string_view untrustedComment);

// Checks key id, signature and trusted comment; throws Error on the first that fails.
void verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The same check for data that arrives in pieces. A pre-hashed signature is checked against a
// running BLAKE2b-512 digest; a legacy one needs the whole data, which is then kept until finish().
class Verifier {
 public:
  Verifier(const PublicKey& key, Signature signature);  // throws Error when the key ids differ
  void update(std::span<const std::uint8_t> piece);
  void finish();  // throws Error

 private:
  PublicKey key_;
  Signature signature_;
  std::array<std::uint8_t, 384> state_;  // crypto_generichash_state, kept opaque here
  std::vector<std::uint8_t> whole_;
};

// A secret-key file; `password` decrypts an encrypted one (scrypt, as minisign writes them).
SecretKey parseSecretKey(std::string_view text, std::optional<std::string_view> password);
bool secretKeyIsEncrypted(std::string_view text);
// An unencrypted secret-key file (minisign -W form).
std::string formatSecretKey(const SecretKey& key);
SecretKey generateSecretKey();

Signature sign(const SecretKey& key, std::span<const std::uint8_t> data, std::string_view trustedComment,
               bool prehashed = true);

// Base64 (standard alphabet, padded) without whitespace.
std::string toBase64(std::span<const std::uint8_t> bytes);
std::string fromBase64(std::string_view text);  // throws Error

}  // namespace zelto::minisign
