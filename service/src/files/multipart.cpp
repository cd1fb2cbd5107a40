/*
 * Splits a multipart/form-data body into its parts without copying the file bytes. The caller
 * first gets the boundary from the Content-Type header with multipartBoundary, then passes it with
 * the body to parseMultipart. Part headers go through the same parameter parser as that header.
 * Part names and types are copied into strings, but the data stays a view, so the body must
 * outlive the parts. A missing closing delimiter or header end rejects the whole body, with no
 * partial result.
 */
#include "files/multipart.hpp"

#include <algorithm>
#include <cctype>

namespace zelto::files {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Header parameters: `; key=value` or `; key="quoted \" value"`. Keys are lower-cased.
std::vector<std::pair<std::string, std::string>> parameters(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  // Starts at the first semicolon, which skips the leading value, such as "form-data".
  std::size_t i = s.find(';');
  while (i != std::string_view::npos && i < s.size()) {
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t eq = s.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key = lower(trim(s.substr(i, eq - i)));
    std::size_t j = eq + 1;
    std::string value;
    if (j < s.size() && s[j] == '"') {
      for (++j; j < s.size() && s[j] != '"'; ++j) {
        // A backslash makes the next character literal, so an escaped quote doesn't end the value:
        // "a\"b" gives a"b.
        if (s[j] == '\\' && j + 1 < s.size()) ++j;
        value.push_back(s[j]);
      }
      // The search for the next parameter resumes at the closing quote, so a semicolon inside the
      // quotes stays part of the value, as in "a;b.txt".
      i = s.find(';', j);
    } else {
      const std::size_t end = s.find(';', j);
      value =
          std::string(trim(s.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

}  // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
  const auto semi = contentType.find(';');
  if (lower(trim(contentType.substr(0, semi))) != "multipart/form-data") return std::nullopt;
  for (auto& [key, value] : parameters(contentType)) {
    // RFC 2046 limits a boundary to 70 characters; an empty or longer one is treated as absent.
    if (key == "boundary" && !value.empty() && value.size() <= 70) return value;
  }
  return std::nullopt;
}

std::optional<std::vector<FormPart>> parseMultipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter. Including it in the search keeps
  // it out of the part's data.
  const std::string separator = "\r\n" + delimiter;
  std::vector<FormPart> parts;

  std::size_t pos;
  if (body.starts_with(delimiter)) {
    pos = delimiter.size();
  } else {
    const auto first = body.find(separator);  // after a preamble
    if (first == std::string_view::npos) return std::nullopt;
    pos = first + separator.size();
  }
  while (true) {
    // At the top of each round, pos stands just past a delimiter. With boundary X, the body
    // "--X\r\n\r\nhi\r\n--X--" starts at 3, finds "hi" at 7 to 8, moves to 14 and meets the
    // closing "--".
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    const auto lineEnd = body.find("\r\n", pos);
    if (lineEnd == std::string_view::npos) return std::nullopt;
    pos = lineEnd + 2;  // (transport padding before the line break is ignored)
    const auto headersEnd = body.find("\r\n\r\n", pos);
    // A part without headers has its blank line right away. Without this case, the search for a
    // double line break could match inside the data and take file bytes for headers.
    const bool noHeaders = body.substr(pos, 2) == "\r\n";
    if (!noHeaders && headersEnd == std::string_view::npos) return std::nullopt;
    const std::string_view headerBlock = noHeaders ? std::string_view{} : body.substr(pos, headersEnd - pos);
    const std::size_t dataStart = noHeaders ? pos + 2 : headersEnd + 4;
    // A delimiter ends a part only when the line ends there (or the body closes).
    auto dataEnd = body.find(separator, dataStart);
    while (dataEnd != std::string_view::npos) {
      // With boundary X, a data line starting "--XY" also matches the separator, but the "Y" after
      // it shows that it is content, so the search goes on.
      const auto after = body.substr(dataEnd + separator.size(), 2);
      if (after == "--" || after == "\r\n" || after.starts_with(' ') || after.starts_with('\t')) break;
      dataEnd = body.find(separator, dataEnd + 1);
    }
    if (dataEnd == std::string_view::npos) return std::nullopt;

    FormPart part;
    part.data = body.substr(dataStart, dataEnd - dataStart);
    std::size_t h = 0;
    while (h < headerBlock.size()) {
      auto e = headerBlock.find("\r\n", h);
      if (e == std::string_view::npos) e = headerBlock.size();
      const std::string_view line = headerBlock.substr(h, e - h);
      // This may step past the end of the block after its last line; the loop condition then stops
      // before anything is read.
      h = e + 2;
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = lower(trim(line.substr(0, colon)));
      const std::string_view value = trim(line.substr(colon + 1));
      if (name == "content-disposition") {
        for (auto& [key, v] : parameters(value)) {
          if (key == "name") part.name = v;
          if (key == "filename") part.filename = v;
        }
      } else if (name == "content-type") {
        part.contentType = std::string(value);
      }
    }
    parts.push_back(std::move(part));
    pos = dataEnd + separator.size();
  }
}

}  // namespace zelto::files
