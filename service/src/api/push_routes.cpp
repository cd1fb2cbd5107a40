// Web Push: the VAPID public key (a P-256 key pair made once and kept) and push subscriptions.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <memory>

#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"

namespace zelto::api {

namespace {

struct EvpKeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};

// Generates a P-256 key pair: the private key as PEM, the public key as an uncompressed point in
// base64url (what browsers take as `applicationServerKey`).
std::pair<std::string, std::string> generateVapidKeys() {
  std::unique_ptr<EVP_PKEY, EvpKeyDeleter> key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("could not generate the VAPID key");
  unsigned char point[65];
  std::size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key.get(), "encoded-pub-key", point, sizeof point, &len) != 1 ||
      len != 65)
    throw std::runtime_error("could not read the VAPID public key");
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("could not write the VAPID private key");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return {std::string(data, static_cast<std::size_t>(size)),
          base64UrlEncode(std::string_view(reinterpret_cast<const char*>(point), len))};
}

std::string vapidPublicKey(App& app) {
  if (auto key = app.db.text("SELECT value FROM settings WHERE key = 'vapid_public_key'")) return *key;
  auto [privatePem, publicKey] = generateVapidKeys();
  db::Transaction tx(app.db);
  app.db.run("INSERT INTO settings (key, value) VALUES ('vapid_private_key', ?)", privatePem);
  app.db.run("INSERT INTO settings (key, value) VALUES ('vapid_public_key', ?)", publicKey);
  tx.commit();
  return publicKey;
}

bool plausibleEndpoint(const std::string& url) {
  return url.size() <= 2048 && (url.rfind("https://", 0) == 0 || url.rfind("http://127.0.0.1", 0) == 0 ||
                                url.rfind("http://localhost", 0) == 0);
}

}  // namespace

void registerPushRoutes(App& app) {
  auto& r = app.router;

  r.get("/api/v1/push/vapid-public-key", [&app](Request&, Response& res) {
    res.json(json{{"public_key", vapidPublicKey(app)}});
  });

  r.post("/api/v1/users/me/push-subscriptions", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto body = req.jsonObject();
    auto endpoint = optString(body, "endpoint", 2048).value_or("");
    if (!plausibleEndpoint(endpoint)) fail(422, "The push endpoint must be an https address.");
    auto keys = body.find("keys");
    if (keys == body.end() || !keys->is_object()) fail(422, "The subscription needs its keys.");
    auto p256dh = optString(*keys, "p256dh", 200).value_or("");
    auto auth = optString(*keys, "auth", 100).value_or("");
    if (p256dh.empty() || auth.empty()) fail(422, "The subscription needs its keys.");
    app.db.run(
        "INSERT INTO push_subscriptions (endpoint, user_id, p256dh, auth, created_at) VALUES (?, ?, ?, ?, ?)"
        " ON CONFLICT (endpoint) DO UPDATE SET user_id = excluded.user_id, p256dh = excluded.p256dh,"
        " auth = excluded.auth",
        endpoint, me, p256dh, auth, nowIso());
    res.json(json{{"endpoint", endpoint}}, 201);
  });

  r.del("/api/v1/users/me/push-subscriptions", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto endpoint = optString(req.jsonObject(), "endpoint", 2048).value_or("");
    if (endpoint.empty()) fail(422, "Name the subscription's endpoint.");
    app.db.run("DELETE FROM push_subscriptions WHERE endpoint = ? AND user_id = ?", endpoint, me);
    res.noContent();
  });
}

}  // namespace zelto::api
