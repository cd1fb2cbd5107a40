// The deletions a slate has seen, per client as disjoint clock intervals, so that asking whether
// an incoming range is already known costs a lookup rather than a pass over every known range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

namespace zelto::slates {

class KnownDeletes {
 public:
  // Whether [clock, clock + length) lies wholly inside the deletions seen.
  bool covers(std::uint64_t client, std::uint64_t clock, std::uint64_t length) const {
    if (length == 0) return true;
    auto c = byClient_.find(client);
    if (c == byClient_.end()) return false;
    auto it = c->second.upper_bound(clock);  // the first interval starting after `clock`
    if (it == c->second.begin()) return false;
    --it;
    return it->second >= clock + length;
  }

  // Records [clock, clock + length), merging it with the intervals it touches.
  void add(std::uint64_t client, std::uint64_t clock, std::uint64_t length) {
    if (length == 0) return;
    auto& intervals = byClient_[client];
    std::uint64_t start = clock, end = clock + length;
    auto it = intervals.upper_bound(start);
    if (it != intervals.begin() && std::prev(it)->second >= start) --it;
    while (it != intervals.end() && it->first <= end) {
      start = std::min(start, it->first);
      end = std::max(end, it->second);
      it = intervals.erase(it);
    }
    intervals.emplace(start, end);
  }

 private:
  std::map<std::uint64_t, std::map<std::uint64_t, std::uint64_t>> byClient_;  // client -> start -> end
};

}  // namespace zelto::slates
