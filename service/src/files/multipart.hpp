// multipart/form-data bodies (RFC 7578) as browsers and fetch() send uploads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::files {

struct FormPart {
  std::string name;                     // the form field name
  std::optional<std::string> filename;  // as sent (not yet made safe)
  std::string contentType;              // the part's Content-Type, empty when absent
  std::string_view data;                // points into the body
};

// The boundary parameter of a multipart Content-Type; nullopt when it is not multipart/form-data.
std::optional<std::string> multipartBoundary(std::string_view contentType);
// The parts of a body; nullopt when the body is not well-formed for that boundary.
std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, std::string_view boundary);

}  // namespace zelto::files
