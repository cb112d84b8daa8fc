#include "input/scanner.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "debug_assert.h"
#include "table/bare.h"

namespace natjoin {

std::string_view trimSpaces(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string_view readNextWord(std::string_view& list, Nesting nesting) {
  std::size_t end = 0;
  if (nesting == Nesting::kFlat) {
    end = list.find(',');
    if (end == std::string_view::npos) end = list.size();
  } else {
    int depth = 0;
    for (; end < list.size(); ++end) {
      char c = list[end];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth > 0) --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
  }
  std::string_view word = trimSpaces(list.substr(0, end));
  list.remove_prefix(end < list.size() ? end + 1 : end);
  return word;
}

template <BareCells rule>
RowScan scanCells(std::string_view line, std::vector<std::string_view>& cells) {
  RowScan scan;
  // Own loops rather than find(): cells are short, and a call per cell cost more than the scan.
  const char* p = line.data();
  const char* const end = p + line.size();
  const char* first = nullptr;  // where the written form of the first cell starts
  const char* last = p;         // and where that of the last cell ends
  bool same = true;             // the line's text is already the written form
  for (;;) {
    if (p != end && *p == ' ') {
      same = false;
      while (p != end && *p == ' ') ++p;
    }
    if (p == end) break;  // nothing after the last comma
    if (!first) first = p;
    // The row form of table files also holds texts between double quotes,
    // as CSV writes them: a line of the file kept as it stands.
    if (*p == '\'' || (rule == BareCells::kReadBack && *p == '"')) {
      const char quote = rule == BareCells::kReadBack ? *p : '\'';  // known, for natjoin's own
      const char* open = p + 1;
      const char* after = nullptr;  // the comma or line end after the closing quote
      const char* q = open;
      for (;; ++q) {
        q = findByte(q, end, quote);
        if (q == end) break;
        const char* a = q + 1;
        while (a != end && *a == ' ') ++a;
        if (a == end || *a == ',') {
          after = a;
          break;
        }
      }
      if (!after) {  // never closed: the cell runs to the end of the line
        std::string_view cell(open, end - open);
        cells.push_back(cell);
        scan.openQuote = true;
        scan.tab = scan.tab || hasTabAtEnds(cell);
        same = false;
        break;
      }
      std::string_view cell(open, q - open);
      cells.push_back(cell);
      scan.tab = scan.tab || hasTabAtEnds(cell);
      // A quoted cell that reads back bare is written bare, but between
      // double quotes, which only a table file's line kept as it stands has.
      same = same && after == q + 1 && (quote == '"' || !isBare(cell, rule));
      last = q + 1;
      p = after;
    } else {
      const char* comma = findByte(p, end, ',');
      const char* e = comma;
      while (e != p && e[-1] == ' ') --e;
      std::string_view cell(p, e - p);
      cells.push_back(cell);
      scan.tab = scan.tab || hasTabAtEnds(cell);
      // A bare cell is written as it stands only when it reads back the same.
      NATJOIN_ASSERT(cell.find(',') == std::string_view::npos &&
                     (rule == BareCells::kNumbers || cell.find('"') == std::string_view::npos));
      same = same && e == comma && readsBare(cell, rule);
      last = e;
      p = comma;
    }
    if (p == end) break;
    ++p;  // the comma
  }
  scan.written = first ? std::string_view(first, last - first) : std::string_view();
  scan.asWritten = same;
  return scan;
}

template RowScan scanCells<BareCells::kNumbers>(std::string_view, std::vector<std::string_view>&);
template RowScan scanCells<BareCells::kReadBack>(std::string_view, std::vector<std::string_view>&);

void readRowCells(std::string_view line, std::vector<std::string_view>& cells) {
  scanRowCells(line, cells);
}

}  // namespace natjoin
