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

// Whether a cell a reader found bare in a row line of the rule's, up to a
// comma, reads back the same: it holds no comma, and with kReadBack no double
// quote either (no row line of table files holds one in a bare cell), so only
// its ends are looked at. A bare cell loses the spaces around it and a CR
// that ends its line, and one that opens with a quote is a text; for
// kNumbers it starts with a digit, the reader's own test for a number.
inline bool readsBare(std::string_view cell, BareCells rule) {
  if (cell.empty()) return false;
  const char first = cell[0];
  if (rule == BareCells::kNumbers ? (first < '0' || first > '9') : (first == ' ' || first == '\''))
    return false;
  const char last = cell.back();
  return last != ' ' && last != '\r';
}

// A cell is written bare when reading the bare form back gives the same cell:
// readsBare(), and no comma in it. With kReadBack, a cell that holds a double
// quote anywhere is not either: the row form's double quotes are then all
// quotes around texts, as a CSV line has them.
inline bool isBare(std::string_view cell, BareCells rule = BareCells::kNumbers) {
  if (!readsBare(cell, rule)) return false;
  if (rule == BareCells::kNumbers) return cell.find(',') == std::string_view::npos;
  // A short cell takes one pass for both, a long one a search each.
  if (cell.size() >= 32)
    return cell.find(',') == std::string_view::npos && cell.find('"') == std::string_view::npos;
  for (const char c : cell)
    if (c == ',' || c == '"') return false;
  return true;
}

// Whether CSV quotes `text`, one with no quote nor line break: it holds a
// comma or a space at an end.
inline bool quotedByCsv(std::string_view text) {
  return !text.empty() &&
         (text.front() == ' ' || text.back() == ' ' || text.find(',') != std::string_view::npos);
}

// The quote a cell that is not bare stands between. With kReadBack, a text
// CSV quotes that holds no double quote stands between double quotes, as a
// CSV line has it, so that a CSV result writes it as it stands; any other,
// and every one with kNumbers, between single quotes.
inline char quoteOf(std::string_view cell, BareCells rule = BareCells::kNumbers) {
  return rule == BareCells::kReadBack && quotedByCsv(cell) &&
                 cell.find('"') == std::string_view::npos
             ? '"'
             : '\'';
}

}  // namespace natjoin
