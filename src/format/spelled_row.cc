#include "format/spelled_row.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_set>

#include "format/cell_escape.h"
#include "input/scanner.h"

namespace natjoin::format::detail {

std::size_t SpelledRow::appendCells(std::string_view piece, std::size_t column, std::string& out) {
  scanned_.clear();
  readRowCells(piece, scanned_);
  // Most pieces hold no escape at all: one look for the whole piece.
  if (cells_ != CellSpelling::kEscaped || !hasEscape(piece)) {
    for (std::string_view c : scanned_) cell(column++, c, out);
    return column;
  }
  for (std::string_view c : scanned_) {
    if (hasEscape(c)) {
      text_.clear();
      appendUnescaped(text_, c);
      cell(column++, text_, out);
    } else {
      cell(column++, c, out);
    }
  }
  return column;
}

void SpelledRow::appendRow(std::string_view prefix, std::string_view rest, std::string& out) {
  if (!havePrefix_ || prefix != prefix_) {
    prefix_.assign(prefix);
    spelledPrefix_.clear();
    open(spelledPrefix_);
    prefixColumns_ = appendCells(prefix_, 0, spelledPrefix_);
    havePrefix_ = true;
  }
  out += spelledPrefix_;
  // With a prefix, the rest opens with the comma between them.
  if (!prefix.empty() && !rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  appendCells(rest, prefixColumns_, out);
  close(out);
}

}  // namespace natjoin::format::detail
