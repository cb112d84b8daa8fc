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
using NamePositions = std::unordered_map<std::string_view, std::vector<std::size_t>>;
NamePositions positionsOf(const std::vector<std::string_view>& names);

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
};

// The key between a left side whose names are `left` and a right side's columns.
JoinKey planKey(const NamePositions& left, const std::vector<std::string_view>& right);

// Whether `cells` holds every position the key reads on that side, and equal
// cells where the side repeats a shared name.
inline bool holdsKey(std::span<const std::string_view> cells, std::size_t needs,
                     const std::vector<std::pair<std::size_t, std::size_t>>& same) {
  if (cells.size() < needs) return false;
  for (auto [x, y] : same)
    if (cells[x] != cells[y]) return false;
  return true;
}

// The hash of a key's cells, the same wherever they come from.
std::uint64_t hashCells(std::span<const std::string_view> cells);

}  // namespace natjoin
