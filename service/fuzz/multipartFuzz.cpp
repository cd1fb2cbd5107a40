// libFuzzer: the multipart/form-data parser of uploads. The first line of the input is the
// Content-Type header, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/multipart.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const auto contentType = input.substr(0, newline);
  const auto body = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);
  if (const auto boundary = zelto::files::multipartBoundary(contentType)) {
    if (const auto parts = zelto::files::parseMultipart(body, *boundary)) {
      for (const auto& part : *parts) {
        // Every part must lie inside the body it was parsed from.
        if (part.data.data() < body.data() || part.data.data() + part.data.size() > body.data() + body.size())
          __builtin_trap();
      }
    }
  }
  return 0;
}
