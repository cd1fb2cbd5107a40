#pragma once
#include <string>
#include "http/request.hpp"
namespace zelto {
// Serves files below `root`; a path that names no file answers index.html (history routing).
// Never leaves `root`: ".." segments and encoded separators are refused.
void serveStatic(const std::string& root, const http::Request& request, http::Response& response);
// Content type by file name extension.
std::string contentTypeFor(const std::string& path);
}  // namespace zelto
