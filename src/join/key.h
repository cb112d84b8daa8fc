// Which cells two rows must share to match in one join step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace natjoin {

// Column names to their positions, for pairing columns by name in linear time.
// About 30 bytes a column: a result may have millions of them, and a node-based
// map would cost twice that.
class NamePositions {
 public:
  NamePositions() = default;
  explicit NamePositions(std::span<const std::string_view> names) {
    for (std::string_view n : names) add(n);
  }
  // Gives `name` the next position.
  void add(std::string_view name);
  // The first position of `name`, or kNone; then next() for the others, in order.
  std::size_t first(std::string_view name) const;
  std::size_t next(std::size_t position) const { return next_[position]; }
  // Every name added, in order of position; takeNames() hands them over, after
  // which nothing more may be asked.
  const std::vector<std::string_view>& names() const { return names_; }
  std::vector<std::string_view> takeNames() { return std::move(names_); }
  static constexpr std::size_t kNone = 0xffffffffu;

 private:
  // The slot of `name` in slots_: the one that holds its first position, or an empty one.
  std::size_t slotOf(std::string_view name) const;
  void grow();

  std::vector<std::string_view> names_;  // per position
  std::vector<std::uint32_t> next_;      // per position: the next of its name, or kNone
  std::vector<std::uint32_t> last_;      // per first position: the last of its name
  std::vector<std::uint32_t> slots_;     // open addressing: a name's first position, or kNone
  std::size_t distinct_ = 0;
};

// The right side of a key as an index reads it, in arrays kept elsewhere.
struct IndexKey {
  std::span<const std::size_t> at;  // per key entry: its position
  std::span<const std::pair<std::size_t, std::size_t>> same;
  std::span<const char> shared;  // per column: whether its name is shared
  std::size_t needs = 0;
  bool isShared(std::size_t c) const { return c < shared.size() && shared[c]; }
};

// Rows match when, for every column name the two sides share, all cells under
// that name on either side are equal. That is one key cell per shared name plus
// equalities within each side, so a name repeated on both sides costs each cell
// once rather than once per pair of occurrences.
struct JoinKey {
  std::vector<std::size_t> left;   // per shared name: its first position on the left
  std::vector<std::size_t> right;  // and on the right, in the same order
  std::vector<std::pair<std::size_t, std::size_t>> leftSame;  // left cells that must be equal
  std::vector<std::pair<std::size_t, std::size_t>> rightSame;
  std::vector<char> rightShared;  // per right column: whether its name is shared
  std::size_t leftNeeds = 0;      // a row with fewer cells matches nothing
  std::size_t rightNeeds = 0;
  std::vector<std::string_view> names;  // the shared names, in the left's order

  bool sharedRight(std::size_t c) const { return c < rightShared.size() && rightShared[c]; }
  IndexKey rightSide() const { return IndexKey{right, rightSame, rightShared, rightNeeds}; }
};

class OnNames;

// The key between a left side whose names are `left` and a right side's
// columns: on every name they share, or with `on` only on those it holds.
JoinKey planKey(const NamePositions& left, std::span<const std::string_view> right,
                const OnNames* on = nullptr);

// Whether `cells` holds every position the key reads on that side, and equal
// cells where the side repeats a shared name.
inline bool holdsKey(std::span<const std::string_view> cells, std::size_t needs,
                     std::span<const std::pair<std::size_t, std::size_t>> same) {
  if (cells.size() < needs) return false;
  for (auto [x, y] : same)
    if (cells[x] != cells[y]) return false;
  return true;
}

// The hash of a key's cells, the same wherever they come from.
std::uint64_t hashCells(std::span<const std::string_view> cells);

}  // namespace natjoin
