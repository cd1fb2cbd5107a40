// The service's VAPID identity (RFC 8292): one P-256 key pair made once and kept in the settings
// table, and the signed token that goes with every push request.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "push/ecKeys.hpp"

namespace zelto {
namespace db {
class Database;
}

namespace push {

struct VapidKeys {
  std::string privatePem;
  std::string publicKey;  // the uncompressed point in base64url, what browsers take as applicationServerKey
};

// The stored key pair; made and stored on first use.
VapidKeys loadOrCreateVapidKeys(db::Database& db);

// Signs VAPID tokens with one key. Tokens are kept per audience (for a bounded number of
// audiences) and signed again when less than an hour of their 12 hours is left. Not thread-safe:
// one signer per thread.
class VapidSigner {
 public:
  VapidSigner(const VapidKeys& keys, std::string subject);

  // The Authorization header value for a push service of `audience` (its origin), at `nowSeconds`.
  std::string authorization(const std::string& audience, std::int64_t nowSeconds);

  // A fresh JWT (ES256) with `aud`, `exp` and `sub`.
  std::string token(const std::string& audience, std::int64_t expires) const;

  std::size_t cachedAudiences() const { return cache_.size(); }

 private:
  Pkey key_;
  std::string publicKey_;
  std::string subject_;
  struct Cached {
    std::string header;
    std::int64_t expires;
  };
  std::map<std::string, Cached> cache_;
};

}  // namespace push
}  // namespace zelto
