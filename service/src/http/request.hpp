// The HTTP request and response as route handlers see them. Deliberately free of Beast so that
// handlers compile quickly; the server converts to and from Beast's types at the edge.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::http {

// A client mistake or refusal: answered as JSON `{"detail": ...}` with this status.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string detail) : std::runtime_error(std::move(detail)), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

[[noreturn]] void fail(int status, std::string detail);

struct Request {
  std::string method;                          // "GET", "POST", ...
  std::string target;                          // as received: path and query
  std::string path;                            // percent-encoded path without the query
  std::map<std::string, std::string> query;    // decoded query parameters (last value wins)
  std::map<std::string, std::string> headers;  // lower-case names
  std::map<std::string, std::string> params;   // decoded path parameters of the matched route
  std::string body;
  std::string remoteAddress;

  std::string header(std::string_view name) const;
  std::optional<std::string> queryParam(std::string_view name) const;
  const std::string& param(std::string_view name) const;
  std::optional<std::string> cookie(std::string_view name) const;

  // The body parsed as JSON. An empty body is an empty object; anything malformed is a 400.
  nlohmann::json json() const;
  // Same, but the result must be an object (422 otherwise).
  nlohmann::json jsonObject() const;
};

// A byte range of a file on disk, sent as the body without being read into memory first.
struct FileSlice {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::optional<FileSlice> file;  // when set, the body is this slice of a file (`body` is unused)
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers; may repeat (Set-Cookie)

  void json(const nlohmann::json& value, int status = 200);
  // A body that is JSON text already.
  void jsonText(std::string text, int status = 200);
  void noContent() {
    status = 204;
    body.clear();
    contentType.clear();
  }
  void error(int status, std::string_view detail);
  void addHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
};

std::string percentDecode(std::string_view in, bool plusIsSpace);
std::string percentEncode(std::string_view in);
std::map<std::string, std::string> parseQuery(std::string_view query);

}  // namespace zelto::http
