// The spelling of a table file's cells in the row form the engine reads. A row
// line cannot hold a line break, nor a quote where a text cell would close, so
// the few bytes that could end a cell or a line are written as \xHH. The
// spelling is one to one: cells compare equal exactly when their texts do.
#pragma once

#include <string>
#include <string_view>

#include "debug_assert.h"
#include "table/bare.h"

namespace natjoin::format {

// Whether `c` is written as an escape inside a cell.
constexpr bool escapedInCell(unsigned char c) {
  return c == '\\' || c == '\'' || c == '\n' || c == '\r' || c == '\t';
}

// Appends `cell` to `out` as one cell of a row line: escaped, then bare when it
// reads back bare (BareCells::kReadBack), else between single quotes.
void appendEscapedCell(std::string& out, std::string_view cell);

// appendEscapedCell() for a cell that holds no byte to escape; `comma`:
// whether it holds a comma, which the caller found already. Inline: readers
// call it once a field.
inline void appendPlainCell(std::string& out, std::string_view cell, bool comma) {
  // appendCell's spelling, the comma already looked for; CR and quotes are
  // escaped, so the ends are all that is left to look at (a double quote
  // opens a text too).
  const bool bare =
      !comma && !cell.empty() && cell.front() != ' ' && cell.front() != '"' && cell.back() != ' ';
  NATJOIN_ASSERT(bare == isBare(cell, BareCells::kReadBack));
  if (bare) {
    out.append(cell);
  } else {
    out.push_back('\'');
    out.append(cell);
    out.push_back('\'');
  }
}

// Whether CSV quotes `text`, one with no quote nor line break: it holds a
// comma or a space at an end.
inline bool quotedByCsv(std::string_view text) {
  return !text.empty() &&
         (text.front() == ' ' || text.back() == ' ' || text.find(',') != std::string_view::npos);
}

// Appends the text that an escaped cell stands for.
void appendUnescaped(std::string& out, std::string_view escaped);

// Whether `escaped` holds an escape at all: most cells do not, and are their own text.
inline bool hasEscape(std::string_view escaped) {
  return escaped.find('\\') != std::string_view::npos;
}

}  // namespace natjoin::format
