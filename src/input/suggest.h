// Which table a misspelt query name most likely meant: a name that differs
// only in letter case or by one or two edits.
#pragma once

#include <cstddef>
#include <string_view>

namespace natjoin {

inline constexpr std::size_t kMaxEdits = 2;

// The edits (a byte inserted, deleted or replaced, two neighbours swapped) that
// turn `a` into `b`, ASCII letter case ignored when `foldCase`; kMaxEdits + 1
// when more. Linear in the shorter name: only the band of kMaxEdits is computed.
std::size_t editDistance(std::string_view a, std::string_view b, bool foldCase = true);

// Picks, among candidates offered one by one, the one closest to `name`: fewest
// edits ignoring case, then fewest counting case, then the first offered. A
// candidate needs at most kMaxEdits edits and fewer than `name` has bytes, so
// that "x" does not suggest "t". Work is bounded: once kBudget bytes were
// compared, further candidates are ignored.
class ClosestName {
 public:
  static constexpr std::size_t kBudget = std::size_t{1} << 20;

  explicit ClosestName(std::string_view name) : name_(name) {}
  void offer(std::string_view candidate);
  // The best candidate so far; empty when none qualifies.
  std::string_view best() const { return best_; }

 private:
  std::string_view name_;
  std::string_view best_;
  std::size_t folded_ = kMaxEdits + 1;
  std::size_t exact_ = kMaxEdits + 1;
  std::size_t spent_ = 0;
};

}  // namespace natjoin
