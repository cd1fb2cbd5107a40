// A request line and headers as Beast parsed them, in the Beast-free form handlers see. Include
// only from *.beast.cpp files (and the HTTP fuzz target).
#pragma once

#include <cctype>
#include <string>

#include <boost/beast/http/message.hpp>

#include "http/request.hpp"

namespace zelto::http {

// The body is left empty: it is read (or refused) afterwards. Repeated headers are joined, cookies
// with "; " and others with ", ".
inline Request requestFromHeader(const boost::beast::http::request_header<>& in, const std::string& remote) {
  Request out;
  out.method = std::string(in.method_string());
  out.target = std::string(in.target());
  auto q = out.target.find('?');
  out.path = out.target.substr(0, q);
  if (q != std::string::npos) out.query = parseQuery(std::string_view(out.target).substr(q + 1));
  for (const auto& field : in) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto& slot = out.headers[name];
    if (!slot.empty()) slot += name == "cookie" ? "; " : ", ";
    slot += std::string(field.value());
  }
  out.remoteAddress = remote;
  return out;
}

}  // namespace zelto::http
