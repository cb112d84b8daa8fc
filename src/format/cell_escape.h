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
// reads back bare (BareCells::kReadBack), else between quotes (quoteOf()).
void appendEscapedCell(std::string& out, std::string_view cell);

// appendEscapedCell() for a cell that holds no byte to escape; `comma`:
// whether it holds a comma, `doubleQuote` whether a double quote, which the
// caller found already (readers' fast paths stop at a double quote, and so
// find none). Inline: readers call it once a field.
[[gnu::always_inline]] inline void appendPlainCell(std::string& out, std::string_view cell,
                                                   bool comma, bool doubleQuote = false) {
  // appendCell's spelling, the comma and the double quote already looked
  // for; CR and single quotes are escaped, so the ends are all that is left
  // to look at.
  const bool spaced = !cell.empty() && (cell.front() == ' ' || cell.back() == ' ');
  const bool bare = !comma && !doubleQuote && !cell.empty() && !spaced;
  NATJOIN_ASSERT(bare == isBare(cell, BareCells::kReadBack));
  if (bare) {
    out.append(cell);
  } else {
    const char quote = (comma || spaced) && !doubleQuote ? '"' : '\'';
    NATJOIN_ASSERT(quote == quoteOf(cell, BareCells::kReadBack));
    out.push_back(quote);
    out.append(cell);
    out.push_back(quote);
  }
}

// Appends the text that an escaped cell stands for.
void appendUnescaped(std::string& out, std::string_view escaped);

// Whether `escaped` holds an escape at all: most cells do not, and are their own text.
inline bool hasEscape(std::string_view escaped) {
  return escaped.find('\\') != std::string_view::npos;
}

}  // namespace natjoin::format
