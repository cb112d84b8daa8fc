// Which table a misspelt query name most likely meant: a name that differs
// only in letter case or by one or two edits; and which columns of a join
// step that shares none were likely meant to be one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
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

// A column name and the table it comes from.
struct NamedColumn {
  std::string_view name;
  std::string_view table;
};

// Two columns, one of each side of a join step, whose names nearly agree.
struct NearPair {
  std::string_view left;
  std::string_view right;
};

// `name` without surrounding spaces and tabs, ASCII letters in lower case: the
// form in which near names and near keys are compared.
std::string loosened(std::string_view name);

// Between the columns of two sides that share no name, the pair most likely
// meant to be one: names equal loosened (case, surrounding spaces), else one
// the other with a prefix or suffix joined by '_' that names either column's
// table ("customer_id" and "id" of "customers"), else any such affix; among
// equals, the first on the right, then on the left. Linear in the names' bytes.
std::optional<NearPair> nearPair(std::span<const NamedColumn> left,
                                 std::span<const NamedColumn> right);

}  // namespace natjoin
