/*
 * Reads, writes, makes and checks minisign keys and signatures with libsodium. Parsing splits a
 * text into lines, decodes the Base64 ones and cuts the bytes into fixed fields after their total
 * length was checked; the format functions do the reverse. A signature file holds two signatures:
 * one over the data or its BLAKE2b-512 digest, and one over that signature plus the trusted
 * comment. Verifier takes the data in pieces through update() and gives its verdict in finish(),
 * while verify() does both for data in memory. Malformed input and failed checks are reported by
 * throwing Error.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zelto::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kScryptKdf = "Sc";
constexpr std::string_view kChecksumAlgorithm = "B2";

// sodium_init gives 0 the first time and 1 when the library was ready already; only a negative
// value is a failure. The static runs it once and remembers a failure, so later calls throw as
// well.
void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw Error("libsodium could not be initialised");
}

// Lines without their "\n" or "\r\n"; trailing empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a "\r" right before the line break or the end of the text is dropped; one in the middle
    // of a line stays.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The span points into the string, which must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies the next N bytes and moves the view past them. It checks no length: callers compare the
// whole payload's size first.
template <std::size_t N>
void take(std::string_view& from, std::array<std::uint8_t, N>& into) {
  std::memcpy(into.data(), from.data(), N);
  from.remove_prefix(N);
}

std::array<std::uint8_t, 64> blake2b512(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return digest;
}

// Starts at the highest byte, so the first byte ends up lowest: 01 02 followed by six zeros gives
// 513. Needs eight bytes.
std::uint64_t loadLe64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

// The checksum minisign keeps inside a secret key: BLAKE2b-256 of algorithm, key id and key.
std::array<std::uint8_t, 32> secretKeyChecksum(const SecretKey& key) {
  std::array<std::uint8_t, 32> chk{};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, chk.size());
  crypto_generichash_update(&state, bytesOf(kLegacyAlgorithm).data(), 2);
  crypto_generichash_update(&state, key.keyId.data(), key.keyId.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, chk.data(), chk.size());
  return chk;
}

// Layout of a secret-key file's payload.
constexpr std::size_t kSaltBytes = 32;
constexpr std::size_t kSealedBytes = 8 + 64 + 32;  // key id, key, checksum
// Three two-byte tags (signature, key derivation, checksum), the salt and two scrypt limits make
// 54 bytes; with the 104 sealed ones the payload has 158.
constexpr std::size_t kSecretKeyBytes = 2 + 2 + 2 + kSaltBytes + 8 + 8 + kSealedBytes;

// The comment line is optional, so a bare Base64 line works as a key too. Lines after the key are
// ignored, and the result is a view into `text`.
std::string_view keyLine(std::string_view text, std::string_view what) {
  const auto all = lines(text);
  if (all.empty()) throw Error(std::string("the ") + std::string(what) + " is empty");
  if (all.front().starts_with(kUntrustedPrefix)) {
    if (all.size() < 2) throw Error(std::string("the ") + std::string(what) + " has no key line");
    return all[1];
  }
  return all.front();
}

}  // namespace

std::string toBase64(std::span<const std::uint8_t> bytes) {
  ensureSodium();
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The computed length includes a closing NUL, which is cut here: three bytes ask for 5
  // characters and leave 4.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string fromBase64(std::string_view text) {
  ensureSodium();
  // Three spare bytes cover a last group that is not full: 6 characters reserve 6 bytes, though
  // they decode to 4 at most.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success. Comparing that pointer with the end of the text is what refuses trailing characters,
  // line breaks included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    throw Error("invalid Base64");
  }
  out.resize(length);
  return out;
}

// Reads the id as a little-endian number without leading zeros: bytes 34 12 and six zeros print as
// "1234". The buffer fits 16 digits and the NUL.
std::string keyIdText(const KeyId& id) {
  char text[17];
  std::snprintf(text, sizeof text, "%llX",
                static_cast<unsigned long long>(
                    loadLe64(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()))));
  return text;
}

PublicKey SecretKey::publicKey() const {
  PublicKey out;
  out.keyId = keyId;
  // libsodium's 64-byte Ed25519 secret key is the 32-byte seed followed by the public key.
  std::copy(key.begin() + 32, key.end(), out.key.begin());
  return out;
}

PublicKey parsePublicKey(std::string_view text) {
  std::string raw = fromBase64(keyLine(text, "public key"));
  if (raw.size() != 2 + 8 + 32) throw Error("the public key has the wrong length");
  std::string_view rest(raw);
  if (rest.substr(0, 2) != kLegacyAlgorithm) throw Error("the public key is not an Ed25519 minisign key");
  rest.remove_prefix(2);
  PublicKey key;
  take(rest, key.keyId);
  take(rest, key.key);
  return key;
}

// The configured value is Base64 around a whole key text, whose key line is Base64 again, hence
// two decodings. Errors from either one get the same prefix.
PublicKey decodeConfiguredPublicKey(std::string_view base64) {
  try {
    return parsePublicKey(fromBase64(base64));
  } catch (const Error& e) {
    throw Error(std::string("the configured update key is not valid: ") + e.what());
  }
}

std::string formatPublicKey(const PublicKey& key) {
  std::string raw(kLegacyAlgorithm);
  raw.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  return std::string(kUntrustedPrefix) + "minisign public key " + keyIdText(key.keyId) + "\n" +
         toBase64(bytesOf(raw)) + "\n";
}

Signature parseSignature(std::string_view text) {
  const auto all = lines(text);
  // The four lines are untrusted comment, signature, trusted comment and global signature. The
  // untrusted comment is not covered by either signature.
  if (all.size() != 4 || !all[0].starts_with(kUntrustedPrefix) || !all[2].starts_with(kTrustedPrefix)) {
    throw Error("the signature is not a minisign signature");
  }
  Signature sig;
  const std::string raw = fromBase64(all[1]);
  if (raw.size() != 2 + 8 + 64) throw Error("the signature has the wrong length");
  std::string_view rest(raw);
  const auto algorithm = rest.substr(0, 2);
  if (algorithm == kPrehashedAlgorithm) {
    sig.prehashed = true;
  } else if (algorithm == kLegacyAlgorithm) {
    sig.prehashed = false;
  } else {
    throw Error("the signature uses an unknown algorithm");
  }
  rest.remove_prefix(2);
  take(rest, sig.keyId);
  take(rest, sig.signature);
  // Stored without its prefix, since the global signature covers only the text after it.
  sig.trustedComment = std::string(all[2].substr(kTrustedPrefix.size()));
  const std::string global = fromBase64(all[3]);
  if (global.size() != sig.globalSignature.size())
    throw Error("the trusted comment's signature has the wrong length");
  std::string_view globalView(global);
  take(globalView, sig.globalSignature);
  return sig;
}

std::string formatSignature(const Signature& sig, std::string_view untrustedComment) {
  std::string raw(sig.prehashed ? kPrehashedAlgorithm : kLegacyAlgorithm);
  raw.append(reinterpret_cast<const char*>(sig.keyId.data()), sig.keyId.size());
  raw.append(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  return std::string(kUntrustedPrefix) + std::string(untrustedComment) + "\n" + toBase64(bytesOf(raw)) +
         "\n" + std::string(kTrustedPrefix) + sig.trustedComment + "\n" + toBase64(sig.globalSignature) +
         "\n";
}

namespace {

// The id only tells which key was used and proves nothing by itself. Comparing it first lets the
// error name both keys instead of reporting a mismatch with the data.
void checkKeyId(const PublicKey& key, const Signature& sig) {
  if (sig.keyId != key.keyId) {
    throw Error("the signature was made with key " + keyIdText(sig.keyId) + ", not with the trusted key " +
                keyIdText(key.keyId));
  }
}

// `message` is what was signed: the data itself, or for a pre-hashed signature its digest.
void checkSignatures(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> message) {
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) !=
      0) {
    throw Error("the signature does not match the data");
  }
  // The 64 signature bytes followed by the comment, in the order sign() uses. Covering the
  // signature ties the comment to this data, so a comment from another signature file does not
  // verify.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    throw Error("the signature's trusted comment does not verify");
  }
}

}  // namespace

Verifier::Verifier(const PublicKey& key, Signature signature)
    : key_(key), signature_(std::move(signature)), state_{} {
  ensureSodium();
  checkKeyId(key_, signature_);
  static_assert(sizeof(crypto_generichash_state) <= sizeof(state_));
  // state_ is plain storage for libsodium's hash state, with its size checked above. The 64 must
  // equal the digest size that finish() asks for.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0, 64);
}

// Pieces must come in the data's order. A pre-hashed signature needs only the hash state, while a
// legacy one has to hold the whole data in memory until finish().
void Verifier::update(std::span<const std::uint8_t> piece) {
  if (signature_.prehashed) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), piece.data(),
                              piece.size());
  } else {
    whole_.insert(whole_.end(), piece.begin(), piece.end());
  }
}

// Returns normally only when both signatures match; before that, nothing is known about the data.
// Call it once, after the last piece, because it closes the hash state.
void Verifier::finish() {
  if (!signature_.prehashed) return checkSignatures(key_, signature_, whole_);
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), digest.data(),
                           digest.size());
  checkSignatures(key_, signature_, digest);
}

void verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (sig.prehashed) {
    Verifier verifier(key, sig);
    verifier.update(data);
    return verifier.finish();
  }
  // A legacy signature covers the data itself: checked where it lies, without a copy.
  ensureSodium();
  checkKeyId(key, sig);
  checkSignatures(key, sig, data);
}

// Tells whether parseSecretKey will need a password. A payload of the wrong length gives false
// here and is refused there; invalid Base64 throws already here.
bool secretKeyIsEncrypted(std::string_view text) {
  const std::string raw = fromBase64(keyLine(text, "secret key"));
  return raw.size() == kSecretKeyBytes && std::string_view(raw).substr(2, 2) == kScryptKdf;
}

// Checks the tags, removes the password layer if there is one, then tests the key by its checksum
// and by deriving its public half again.
SecretKey parseSecretKey(std::string_view text, std::optional<std::string_view> password) {
  ensureSodium();
  std::string raw = fromBase64(keyLine(text, "secret key"));
  if (raw.size() != kSecretKeyBytes) throw Error("the secret key has the wrong length");
  const std::string_view view(raw);
  if (view.substr(0, 2) != kLegacyAlgorithm || view.substr(4, 2) != kChecksumAlgorithm) {
    throw Error("the secret key is not an Ed25519 minisign key");
  }
  const auto kdf = view.substr(2, 2);
  const bool encrypted = kdf == kScryptKdf;
  const std::size_t sealedAt = kSecretKeyBytes - kSealedBytes;
  if (encrypted) {
    if (!password) throw Error("the secret key is encrypted: a password is needed");
    // Offsets follow the payload: the salt at 6, the limits at 38 and 46, the sealed part at 54.
    const auto salt = view.substr(6, kSaltBytes);
    const std::uint64_t opsLimit = loadLe64(view.substr(6 + kSaltBytes, 8));
    const std::uint64_t memLimit = loadLe64(view.substr(6 + kSaltBytes + 8, 8));
    std::array<std::uint8_t, kSealedBytes> stream{};
    if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password->data(), password->size(),
                                           reinterpret_cast<const unsigned char*>(salt.data()), opsLimit,
                                           static_cast<std::size_t>(memLimit)) != 0) {
      throw Error("the secret key could not be decrypted (out of memory?)");
    }
    // The sealed part was XORed with a scrypt stream of the same 104 bytes, so a second XOR
    // restores it. A wrong password gives no error here, just wrong bytes that the checksum below
    // notices.
    for (std::size_t i = 0; i < kSealedBytes; ++i) raw[sealedAt + i] ^= static_cast<char>(stream[i]);
    sodium_memzero(stream.data(), stream.size());
  } else if (kdf != std::string_view("\0\0", 2)) {
    throw Error("the secret key uses an unknown key derivation");
  }
  std::string_view sealed = std::string_view(raw).substr(sealedAt);
  SecretKey key;
  take(sealed, key.keyId);
  take(sealed, key.key);
  std::array<std::uint8_t, 32> chk{};
  take(sealed, chk);
  // `raw` holds the plain key by now. It is wiped once the fields are copied out and before the
  // checks that can throw.
  sodium_memzero(raw.data(), raw.size());
  // minisign leaves the checksum empty in keys it does not encrypt.
  const bool unchecked = !encrypted && chk == std::array<std::uint8_t, 32>{};
  if (!unchecked && secretKeyChecksum(key) != chk) {
    throw Error(encrypted ? "wrong password for the secret key" : "the secret key is damaged");
  }
  // The key's public half must be the one its seed makes.
  std::array<std::uint8_t, 32> derived{};
  std::array<std::uint8_t, 64> scratch{};
  // Rebuilds the pair from the first 32 bytes. `scratch` receives a second copy of the secret key,
  // so it is wiped as well.
  crypto_sign_seed_keypair(derived.data(), scratch.data(), key.key.data());
  sodium_memzero(scratch.data(), scratch.size());
  if (!std::equal(derived.begin(), derived.end(), key.key.begin() + 32))
    throw Error("the secret key is damaged");
  return key;
}

// Writes the key unencrypted, in the layout parseSecretKey reads without a password. The salt is
// random even though no key is derived, so two calls for one key give different texts. Only the
// raw buffer is wiped; the returned text still holds the secret.
std::string formatSecretKey(const SecretKey& key) {
  ensureSodium();
  std::string raw(kLegacyAlgorithm);
  raw.append(2, '\0');  // no key derivation: the file itself must be kept secret
  raw.append(kChecksumAlgorithm);
  std::string salt(kSaltBytes, '\0');
  randombytes_buf(salt.data(), salt.size());
  raw += salt;
  raw.append(16, '\0');  // scrypt limits, unused
  raw.append(reinterpret_cast<const char*>(key.keyId.data()), key.keyId.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  const auto chk = secretKeyChecksum(key);
  raw.append(reinterpret_cast<const char*>(chk.data()), chk.size());
  std::string out = std::string(kUntrustedPrefix) + "minisign secret key\n" + toBase64(bytesOf(raw)) + "\n";
  sodium_memzero(raw.data(), raw.size());
  return out;
}

SecretKey generateSecretKey() {
  ensureSodium();
  SecretKey key;
  std::array<std::uint8_t, 32> publicKey{};
  crypto_sign_keypair(publicKey.data(), key.key.data());
  // The id is random and not derived from the key. The separate public key above is not kept, as
  // the secret key's second half contains it.
  randombytes_buf(key.keyId.data(), key.keyId.size());
  return key;
}

Signature sign(const SecretKey& key, std::span<const std::uint8_t> data, std::string_view trustedComment,
               bool prehashed) {
  ensureSodium();
  // A line break would spread the comment over several lines of the signature file, and
  // parseSignature accepts exactly four.
  if (trustedComment.find_first_of("\r\n") != std::string_view::npos) {
    throw Error("a trusted comment is one line");
  }
  Signature sig;
  sig.prehashed = prehashed;
  sig.keyId = key.keyId;
  if (prehashed) {
    const auto digest = blake2b512(data);
    crypto_sign_detached(sig.signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
  } else {
    crypto_sign_detached(sig.signature.data(), nullptr, data.data(), data.size(), key.key.data());
  }
  sig.trustedComment = std::string(trustedComment);
  // Must match the bytes checkSignatures puts together. It needs the finished first signature, so
  // the comment is signed second.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  crypto_sign_detached(sig.globalSignature.data(), nullptr, global.data(), global.size(), key.key.data());
  return sig;
}

}  // namespace zelto::minisign
