/*
 * Turns the raw text of a request into values that handlers can use, and fills in JSON answers.
 * Query strings are split and decoded into a map, while headers, cookies and the body are looked
 * up or parsed each time they are asked for. Body errors leave through fail() as an HttpError,
 * which Router::dispatch turns into an answer, so handlers need no error branch of their own.
 */
#include "http/request.hpp"

#include <nlohmann/json.hpp>

namespace zelto::http {

void fail(int status, std::string detail) { throw HttpError(status, std::move(detail)); }

namespace {
// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 have where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Decodes in one pass, so "%2541" becomes "%41" and no further. A malformed or cut-off escape such
// as "%zz" or "%4" is copied as it stands. An escaped plus ("%2B") stays a plus even with
// `plusIsSpace`, because decoded bytes skip that replacement.
std::string percentDecode(std::string_view in, bool plusIsSpace) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%' && i + 2 < in.size()) {
      int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

std::string percentEncode(std::string_view in) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps the shift within the table: byte 0xE9 gives hex[14] and
  // hex[9], so "%E9".
  for (unsigned char c : in) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Splits before decoding, so "%26" and "%3D" inside a value cannot act as separators. "a=1&&b"
// gives a = "1" and b = "", the empty pair being skipped.
std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    auto key = percentDecode(pair.substr(0, eq), true);
    auto value = eq == std::string_view::npos ? std::string{} : percentDecode(pair.substr(eq + 1), true);
    out[key] = value;
  }
  return out;
}

// The lookup relies on the map's keys being lower-case already. A missing header and an empty one
// both come back as "".
std::string Request::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string{} : it->second;
}

std::optional<std::string> Request::queryParam(std::string_view name) const {
  auto it = query.find(std::string(name));
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Returns a reference, hence the static empty string for a missing name. The reference into
// `params` must not outlive the map's entry.
const std::string& Request::param(std::string_view name) const {
  static const std::string empty;
  auto it = params.find(std::string(name));
  return it == params.end() ? empty : it->second;
}

// Returns the first cookie of that name, undecoded. Each part is cut at its first '=', so with
// "a=1; b=x=y" asking for b gives "x=y"; a part without '=' is skipped.
std::optional<std::string> Request::cookie(std::string_view name) const {
  std::string_view all = [&]() -> std::string_view {
    auto it = headers.find("cookie");
    return it == headers.end() ? std::string_view{} : std::string_view(it->second);
  }();
  while (!all.empty()) {
    auto semi = all.find(';');
    auto part = all.substr(0, semi);
    all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    auto eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    if (part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return std::nullopt;
}

nlohmann::json Request::json() const {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json::object();
  // With exceptions turned off the parser reports bad input as a discarded value, which becomes
  // the 400 below.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) fail(400, "The request body is not valid JSON.");
  return parsed;
}

nlohmann::json Request::jsonObject() const {
  auto value = json();
  if (!value.is_object()) fail(422, "The request body must be a JSON object.");
  return value;
}

void Response::json(const nlohmann::json& value, int code) {
  status = code;
  contentType = "application/json";
  // A file set earlier would take precedence over the body when the answer is written, so it has
  // to be cleared.
  file.reset();
  // The replace handler substitutes invalid UTF-8; the default one would throw, even while an
  // error answer is being built.
  body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Response::jsonText(std::string text, int code) {
  status = code;
  contentType = "application/json";
  file.reset();
  body = std::move(text);
}

// `message` repeats `detail`: some screens show a body's `message` and fall back to fixed text.
void Response::error(int code, std::string_view detail) {
  json(nlohmann::json{{"detail", detail}, {"message", detail}}, code);
}

}  // namespace zelto::http
