// The second look --explain takes at a join step that gave no rows: how many
// rows of its left side would have matched had keys been compared loosely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "input/reader.h"
#include "input/spent_input.h"
#include "table/bare.h"

namespace natjoin {

// One step as the second look reads it; its parts lie in the plan's arrays.
struct LooseStep {
  const TableText* table = nullptr;
  std::span<const std::uint32_t> keyLeft;  // per key entry: its position in the row so far
  std::span<const std::pair<std::uint32_t, std::uint32_t>> leftSame;
  std::size_t leftNeeds = 0;
  std::span<const std::size_t> rightAt;  // per key entry: its column in `table`
  std::span<const std::pair<std::size_t, std::size_t>> rightSame;
  std::span<const char> rightShared;  // per column: whether its name is shared
  std::size_t rightNeeds = 0;
};

// The rows of the left side of the last of `steps` (the rows of `first` joined
// through the steps before it) whose key, each cell loosened (inside its
// quotes, without surrounding spaces, ASCII case folded), equals a loosened key
// of its table. The steps before it are joined again the simple way, one row
// at a time: --explain alone asks, and only about a step that gave no rows.
// The rows of `first` are read one at a time, `spent` (when given) told of
// them as they are done with, so that a long first table is not held. Rows
// are read by `bare`, the run's rule.
std::uint64_t looseMatches(const TableText& first, std::span<const LooseStep> steps, BareCells bare,
                           const SpentInput* spent = nullptr);

}  // namespace natjoin
