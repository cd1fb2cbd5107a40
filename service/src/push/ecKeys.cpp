/*
 * Wraps OpenSSL's P-256 operations in byte strings and owning pointers. Both raw importers
 * describe the key in a parameter list and end in the same helper, which builds the key and checks
 * its public point, so the agreement can take such a peer without checking it again. Input that
 * gives no usable key comes back as null, and callers must test an imported key before using it.
 * The other operations throw CryptoError when OpenSSL fails.
 */
#include "push/ecKeys.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

namespace zelto::push {

namespace {

// unique_ptr skips its deleter for null, so the result of a failed allocation can be wrapped at
// once and tested afterwards.
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BuildFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamsFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

constexpr char kGroup[] = "prime256v1";

// `selection` tells OpenSSL whether to read the public half alone or the whole pair. A failing
// step gives null rather than an exception, which is how a bad point reaches the callers. The
// builder stays the caller's to free.
Pkey fromParams(OSSL_PARAM_BLD* build, int selection) {
  std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(build));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
    return nullptr;
  // From here the key has an owner, so the refusal below frees it.
  Pkey owned(key);
  // Importing does not promise to check the point; a key off the curve must never be used. P-256
  // has a cofactor of 1, so a point on the curve is in the right group and the quick check does.
  PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, owned.get(), nullptr));
  if (!check || EVP_PKEY_public_check_quick(check.get()) != 1) return nullptr;
  return owned;
}

}  // namespace

Pkey generateP256() {
  // A key per push message: the generator is set up once per thread.
  thread_local const PkeyCtx generator = [] {
    // Runs at a thread's first call, since a context must not be used by two threads at once. A
    // failed setup leaves an empty context, which the test below turns into a CryptoError.
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_group_name(ctx.get(), kGroup) != 1)
      return PkeyCtx();
    return ctx;
  }();
  EVP_PKEY* key = nullptr;
  if (!generator || EVP_PKEY_generate(generator.get(), &key) != 1)
    throw CryptoError("could not generate a P-256 key");
  return Pkey(key);
}

std::string publicPoint(EVP_PKEY* key) {
  // The tag 0x04 and the coordinates X and Y: 1 + 32 + 32 = 65 bytes. The compressed form would
  // give 33, hence the test of the length as well.
  std::string point(65, '\0');
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                      reinterpret_cast<unsigned char*>(point.data()), point.size(),
                                      &length) != 1 ||
      length != 65)
    throw CryptoError("could not read a P-256 public key");
  return point;
}

Pkey publicKeyFromPoint(std::string_view point) {
  // Compressed points (33 bytes, tag 0x02 or 0x03) are refused here although OpenSSL could read
  // them: the bytes also go into the message's key derivation, which needs the 65-byte form.
  if (point.size() != 65 || point[0] != 0x04) return nullptr;
  // The builder keeps pointers to what is pushed, not copies, so `point` must stay valid until
  // fromParams has made the list.
  std::unique_ptr<OSSL_PARAM_BLD, BuildFree> build(OSSL_PARAM_BLD_new());
  if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
    throw CryptoError("could not build a P-256 public key");
  return fromParams(build.get(), EVP_PKEY_PUBLIC_KEY);
}

Pkey keyPairFromRaw(std::string_view scalar, std::string_view point) {
  // The scalar is read as a big-endian number. `d` too must live until fromParams has converted
  // the list.
  std::unique_ptr<BIGNUM, BnFree> d(BN_bin2bn(reinterpret_cast<const unsigned char*>(scalar.data()),
                                              static_cast<int>(scalar.size()), nullptr));
  std::unique_ptr<OSSL_PARAM_BLD, BuildFree> build(OSSL_PARAM_BLD_new());
  if (!d || !build ||
      OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) !=
          1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1)
    throw CryptoError("could not build a P-256 key pair");
  return fromParams(build.get(), EVP_PKEY_KEYPAIR);
}

Pkey privateKeyFromPem(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) throw CryptoError("out of memory");
  // Text that holds no readable private key gives null, not an exception.
  return Pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string privateKeyToPem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  // With no cipher given, the PEM is written unencrypted: the returned string is the secret
  // itself.
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw CryptoError("could not write a private key");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // `data` points into the BIO's own buffer, so the bytes are copied out before the BIO is freed.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string ecdhSecret(EVP_PKEY* own, EVP_PKEY* peer) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  std::size_t length = 0;
  // Peers are checked when imported (publicKeyFromPoint); checking again here would double the cost.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer, 0) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1)
    throw CryptoError("ECDH agreement failed");
  // The call without a buffer gave the room needed; the second one writes the secret and sets
  // `length` to what it wrote.
  std::string secret(length, '\0');
  if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1)
    throw CryptoError("ECDH agreement failed");
  secret.resize(length);
  return secret;
}

}  // namespace zelto::push
