// Semantic versions (semver.org 2.0.0) and their precedence; a leading "v" is accepted.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // empty: a release
  std::string build;                    // ignored by precedence

  static std::optional<SemanticVersion> parse(std::string_view text);
  std::string toString() const;

  // Precedence: build metadata does not count, so 1.0.0+a and 1.0.0+b are equivalent.
  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

}  // namespace zelto
