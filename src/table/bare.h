// The one rule the reader and the writer share: which cells a row line holds
// without quotes.
#pragma once

#include <string_view>

namespace natjoin {

// A cell is written bare when it starts with a digit, the reader's own test for a
// number, and reading the bare form back gives the same cell: a bare cell ends
// at a comma, loses the spaces before it, and a CR that ends its line.
inline bool isBare(std::string_view cell) {
  if (cell.empty() || cell[0] < '0' || cell[0] > '9') return false;
  const char last = cell.back();
  return last != ' ' && last != '\r' && cell.find(',') == std::string_view::npos;
}

}  // namespace natjoin
