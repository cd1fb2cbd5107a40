/*
 * Checks and normalises single values: slugs, e-mail addresses, page sizes, roles, message text
 * and timestamps. The functions keep no state and report bad input through their result, false or
 * nullopt. They don't call one another, so a caller has to run normalizeEmail before
 * isPlausibleEmail, which refuses the outer white space that the former trims.
 */
#include "core/rules.hpp"

#include <algorithm>
#include <charconv>

#include "core/crypto.hpp"

namespace zelto::rules {

bool isValidSlug(std::string_view s) {
  // The empty test comes first because front() and back() are undefined on an empty view.
  if (s.empty() || s.size() > 64 || s.front() == '-' || s.back() == '-') return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string normalizeEmail(std::string_view e) {
  while (!e.empty() && std::isspace(static_cast<unsigned char>(e.front()))) e.remove_prefix(1);
  while (!e.empty() && std::isspace(static_cast<unsigned char>(e.back()))) e.remove_suffix(1);
  std::string out(e);
  // The cast to unsigned char matters: tolower is undefined for the negative values a signed char
  // gives to bytes from 0x80 up.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isPlausibleEmail(std::string_view e) {
  if (e.size() < 3 || e.size() > 254) return false;
  auto at = e.find('@');
  if (at == std::string_view::npos || at == 0 || e.find('@', at + 1) != std::string_view::npos) return false;
  auto domain = e.substr(at + 1);
  auto dot = domain.find('.');
  if (domain.empty() || dot == std::string_view::npos || dot == 0 || domain.back() == '.') return false;
  return std::none_of(e.begin(), e.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '<' || c == '>' || c == ',' || c == ';' ||
           static_cast<unsigned char>(c) < 0x20;
  });
}

std::optional<int> pageLimit(const std::optional<std::string>& raw) {
  if (!raw || raw->empty()) return 50;
  int value = 0;
  auto [p, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), value);
  // Comparing p with the end refuses trailing text: "10x" parses as 10 but stops at the x.
  // Overflow sets ec, so a huge number is refused, while "250" is cut to 100.
  if (ec != std::errc() || p != raw->data() + raw->size() || value < 1) return std::nullopt;
  return std::min(value, 100);
}

bool isChannelManager(std::string_view role) { return role == "owner" || role == "admin"; }
bool isAssignableChannelRole(std::string_view role) { return role == "admin" || role == "member"; }
bool isNotificationPref(std::string_view p) { return p == "all" || p == "mentions" || p == "none"; }

bool mentions(std::string_view body, std::string_view userId) {
  if (userId.empty()) return false;
  // The closing brace keeps one id from matching as the start of another: "@{u1}" isn't found in
  // "@{u12}".
  std::string token = "@{" + std::string(userId) + "}";
  return body.find(token) != std::string_view::npos;
}

// Counts the bytes that aren't continuation bytes (10xxxxxx), so C3 A9 counts as one. The count is
// exact for valid UTF-8 only, since stray continuation bytes add nothing.
std::size_t codePoints(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces, or -1 for a byte that can't
    // lead. 0xC0 and 0xC1 are refused next, as they could only begin overlong forms of ASCII.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (n < 0 || (n == 1 && c < 0xC2)) return false;
    // Refuses a sequence cut off by the end of the text, which also keeps the reads of s[i + k] in
    // bounds.
    if (n > 0 && i + static_cast<std::size_t>(n) >= s.size()) return false;
    // The shifted mask keeps at least the payload bits of the lead byte, and each continuation
    // byte adds six more. E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    std::uint32_t cp = n == 0 ? c : (c & (0x3F >> n));
    for (int k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the assembled value shows overlong three- and four-byte forms, surrogates and values
    // past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(n) + 1;
  }
  return true;
}

// Zero, the epoch itself, still counts as a timestamp; a negative result doesn't.
bool isTimestamp(std::string_view text) { return millisFromIso(text) >= 0; }

}  // namespace zelto::rules
