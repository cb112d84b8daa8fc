// The one rule the reader and the writer share: which cells a row line holds
// without quotes.
#pragma once

#include <cstdint>
#include <string_view>

namespace natjoin {

// Which cells a run's row lines write bare. natjoin's own files write numbers
// bare and texts between quotes, and a result in natjoin's format keeps that;
// the row form of table files writes bare every cell that reads back the
// same, so that a table file's plain record is its row line as it stands.
enum class BareCells : std::uint8_t { kNumbers, kReadBack };

// A cell is written bare when reading the bare form back gives the same cell
// (a bare cell ends at a comma, loses the spaces around it and a CR that ends
// its line, and one that opens with a quote is a text, with kReadBack a
// double quote too) and, for kNumbers, it starts with a digit, the reader's
// own test for a number.
inline bool isBare(std::string_view cell, BareCells rule = BareCells::kNumbers) {
  if (cell.empty()) return false;
  const char first = cell[0];
  if (rule == BareCells::kNumbers ? (first < '0' || first > '9')
                                  : (first == ' ' || first == '\'' || first == '"'))
    return false;
  const char last = cell.back();
  return last != ' ' && last != '\r' && cell.find(',') == std::string_view::npos;
}

}  // namespace natjoin
