// Push delivery over https against a local TLS push service: the certificate must verify for the
// endpoint's host name, and the answer must come back through the encrypted connection.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <future>
#include <thread>

#include "core/crypto.hpp"
#include "push/delivery.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace zelto;
using namespace zelto::push;

namespace {

// Lets a unique_ptr release the certificate through X509_free, as OpenSSL requires.
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

// A self-signed certificate for `host`, with its key, both as PEM.
std::pair<std::string, std::string> selfSigned(const std::string& host) {
  const auto key = generateP256();
  std::unique_ptr<X509, X509Free> cert(X509_new());
  // The version field counts from zero, so 2 means X.509 v3, the version that allows the extension
  // added below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // Valid from a minute ago, so that a small clock difference does not matter, until an hour from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()),
                             -1, -1, 0);
  // Issuer and subject are the same name, so the certificate can be its own authority when a test
  // hands it to the client as a trusted one.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Host names are checked against the subject alternative name; when one is present, the common
  // name set above does not count.
  X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, ("DNS:" + host).c_str());
  X509_add_ext(cert.get(), san, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(san);
  // Signing comes last because the signature covers all the fields and extensions set before it.
  X509_sign(cert.get(), key.get(), EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert.get());
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The data pointer leads into the BIO's own memory, so the text must be copied out before
  // BIO_free.
  std::string certPem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return {certPem, privateKeyToPem(key.get())};
}

// A push service on the loopback address that speaks TLS with `cert` and answers one request with
// `status`. The future holds the request's Authorization header, or the error that ended it.
struct TlsPushService {
  // Port 0 lets the system pick a free port. The acceptor listens before the constructor returns,
  // so a client may connect before the thread has reached accept().
  TlsPushService(const std::pair<std::string, std::string>& cert, bhttp::status status)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    tls.use_certificate_chain(asio::buffer(cert.first));
    tls.use_private_key(asio::buffer(cert.second), asio::ssl::context::pem);
    thread = std::thread([this, status] {
      try {
        beast::ssl_stream<tcp::socket> stream(acceptor.accept(), tls);
        stream.handshake(asio::ssl::stream_base::server);
        beast::flat_buffer buffer;
        bhttp::request<bhttp::string_body> request;
        bhttp::read(stream, buffer, request);
        bhttp::response<bhttp::empty_body> response{status, 11};
        response.set(bhttp::field::connection, "close");
        bhttp::write(stream, response);
        // The promise is set once on either path: here after the answer is written, or in the
        // handler with the text of the error. A waiting test therefore learns of a failed
        // handshake too.
        seen.set_value(std::string(request[bhttp::field::authorization]));
      } catch (const std::exception& e) {
        seen.set_value(std::string("error: ") + e.what());
      }
    });
  }
  // Waits for the one connection to end. The thread blocks in accept() until a client arrives, so
  // a test has to make a delivery try this service.
  ~TlsPushService() { thread.join(); }

  std::string endpoint() const {
    return "https://localhost:" + std::to_string(acceptor.local_endpoint().port()) + "/push/1";
  }

  // Members are built in this order, and the acceptor needs io to exist first. The thread is
  // started in the constructor's body, when everything it uses is ready.
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor;
  std::promise<std::string> seen;
  std::thread thread;
};

DeliveryOptions options(std::string authorities) {
  DeliveryOptions o;
  o.subject = "mailto:test@example.com";
  o.extraAuthorities = std::move(authorities);
  // The endpoint's name resolves to the loopback address, which would otherwise be refused before
  // any TLS is spoken.
  o.endpoints.allowLoopback = true;
  return o;
}

const PushJob job(const std::string& endpoint) {
  return PushJob{endpoint,
                 "BCVxsr7N_eNgVRqvHtD0zTZsEc6-VV-JvLexhqUzORcxaOzi6-AYWXvTBHm4bjyPjs7Vd8pZGH6SRpkNtoIAiw4",
                 "BTBZMqHH6r4Tts7J_aSIgg", R"({"title":"t"})"};
}

VapidKeys vapidKeys() {
  const auto key = generateP256();
  return {privateKeyToPem(key.get()), base64UrlEncode(publicPoint(key.get()))};
}

}  // namespace

TEST(PushTls, DeliversToAServiceWhoseCertificateVerifies) {
  const auto cert = selfSigned("localhost");
  // Answers 410 because that shows up among the outcomes, while the success of a job not marked as
  // failing is not reported.
  TlsPushService service(cert, bhttp::status::gone);
  // Declared outside the block so that the result outlives the delivery object.
  std::vector<std::string> gone;
  {
    PushDelivery delivery(vapidKeys(), options(cert.first));
    ASSERT_TRUE(delivery.enqueue(job(service.endpoint())));
    auto seen = service.seen.get_future();
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A failed handshake would have put "error: " here, so this prefix proves that a signed
    // request came through the encrypted connection.
    EXPECT_TRUE(seen.get().starts_with("vapid t="));
    // The 410 came back over TLS: the endpoint is reported gone.
    for (int i = 0; i < 600 && gone.empty(); ++i) {
      gone = delivery.takeOutcomes().gone;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The loop stops at the first batch that is not empty, and this endpoint must be in it exactly
  // once.
  EXPECT_EQ(gone, std::vector<std::string>{service.endpoint()});
}

TEST(PushTls, RefusesACertificateThatDoesNotVerify) {
  // Each case breaks one condition only. The first certificate names the right host but is not
  // among the client's authorities; the second is, but names push.example.com while the client
  // connects to localhost.
  const struct {
    const char* name;
    bool trusted;
    const char* certifiedHost;
  } cases[] = {
      {"not signed by a trusted authority", false, "localhost"},
      {"issued for another host", true, "push.example.com"},
  };
  for (const auto& c : cases) {
    const auto cert = selfSigned(c.certifiedHost);
    TlsPushService service(cert, bhttp::status::created);
    PushDelivery delivery(vapidKeys(), options(c.trusted ? cert.first : std::string()));
    ASSERT_TRUE(delivery.enqueue(job(service.endpoint())));
    auto seen = service.seen.get_future();
    // The service's thread reports the broken handshake through the same future, so this wait ends
    // without a request having arrived.
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
    // The client gave up during the handshake: nothing was sent.
    EXPECT_TRUE(seen.get().starts_with("error: ")) << c.name;
  }
}
