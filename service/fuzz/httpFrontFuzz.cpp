// libFuzzer: the front of the HTTP server on raw request bytes: Beast's parser, the request as
// handlers see it (target, query, headers, cookies, bearer token), routing with path parameters,
// CORS decisions and JSON bodies.
#include <cstddef>
#include <cstdint>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include "core/auth.hpp"
#include "http/beastRequest.hpp"
#include "http/cors.hpp"
#include "http/router.hpp"

using namespace zelto;
namespace bhttp = boost::beast::http;

namespace {

// Feeds one input through parsing, header-derived decisions and dispatch, looking for crashes and
// uncaught exceptions. The route table is built on the first call and reused for later inputs, so
// its handlers keep no state. They echo parameters, a cookie and the body's key count, which
// brings request bytes into the JSON answer that the entry point parses again.
http::Router& router() {
  static http::Router r = [] {
    http::Router made;
    auto body = [](http::Request& req, http::Response& res) {
      auto json = req.jsonObject();
      res.json({{"keys", json.size()},
                {"param", req.param("id")},
                {"cookie", req.cookie("zelto_refresh").value_or("")}});
    };
    made.post("/api/v1/things/{id}", body);
    made.patch("/api/v1/things/{id}/parts/{part}", body);
    made.get("/api/v1/things/browse", [](http::Request&, http::Response& res) { res.json(nullptr); });
    made.get("/files/*", [](http::Request& req, http::Response& res) { res.json(req.param("*")); });
    made.post("/api/v1/uploads/{id}", body, 26 * 1024 * 1024);
    made.setFallback([](http::Request&, http::Response& res) { res.error(404, "Not found."); });
    return made;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bhttp::request_parser<bhttp::string_body> parser;
  // Without eager mode the parser stops after the header and leaves the body unread.
  parser.eager(true);
  parser.header_limit(64 * 1024);
  parser.body_limit(1024 * 1024);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  // A body error still goes on to routing, with whatever body was read; only an incomplete header
  // ends here.
  if (!parser.is_header_done()) return 0;
  auto head = http::requestFromHeader(parser.get(), "127.0.0.1");
  router().bodyLimit(head);
  Auth::requestToken(head, TokenFrom::HeaderOrQuery);
  http::Response cors;
  http::applyCors(head, cors, {"http://allowed.example"}, true);
  head.body = parser.get().body();
  http::Response res;
  router().dispatch(head, res);
  // parse throws on malformed JSON, and nothing here catches it, so a broken answer ends the run
  // as a finding.
  if (!res.body.empty() && res.contentType == "application/json") (void)nlohmann::json::parse(res.body);
  return 0;
}
