/*
 * Turns version text into a SemanticVersion, prints it back and orders two of them. Parsing strips
 * the build metadata first, then the pre-release, and what remains must be exactly three numbers;
 * bad input yields nullopt, never a partial result. The ordering relies on parsing having refused
 * numeric identifiers with leading zeros, since it compares them as text.
 */
#include "updates/semanticVersion.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace zelto {

namespace {

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, small enough for 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Overflow is reported through the error code, so a number above 64 bits is refused rather than
  // wrapped.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks then reject doubled or trailing separators.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  const bool aNumeric = isDigits(a), bNumeric = isDigits(b);
  if (aNumeric && bNumeric) {
    // No leading zeros: the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a <=> b;
  }
  // A numeric identifier ranks below one with letters or hyphens: 1.0.0-1 < 1.0.0-alpha.
  if (aNumeric != bNumeric) return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;  // ASCII order
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  SemanticVersion v;
  // The build goes first because it may itself contain hyphens: 1.0.0+a-b has no pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!isIdentifier(part)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; 1.0.0-x-y has the single identifier "x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // "01" is refused as a number with a leading zero, while "0a" passes as text.
      if (!isIdentifier(part) || (isDigits(part) && !number(part))) return std::nullopt;
      v.preRelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemanticVersion::toString() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < preRelease.size(); ++i) out += (i == 0 ? "-" : ".") + preRelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0)
    return c;
  // A pre-release comes before its release.
  if (preRelease.empty() || other.preRelease.empty()) {
    // Compares bools, where false < true: the side without a pre-release is greater, and two
    // releases are equal.
    return preRelease.empty() <=> other.preRelease.empty();
  }
  const auto n = std::min(preRelease.size(), other.preRelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compareIdentifiers(preRelease[i], other.preRelease[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list wins: alpha < alpha.1.
  return preRelease.size() <=> other.preRelease.size();
}

}  // namespace zelto
