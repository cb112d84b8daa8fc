// The input format: a query line naming tables, then tables, each a header line
// `name(col type, ...)` followed by row lines.
#pragma once

#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diag/diagnostics.h"
#include "input/scanner.h"
#include "input/spent_input.h"
#include "table/tabla.h"

namespace natjoin {

// One table as the input holds it. Its rows stay text until they are needed, so
// a large table costs little more than its bytes.
// Its columns are read from `header` when they are needed: an input may hold a
// million tables, and only the named ones are joined.
struct TableText {
  std::string_view name;
  std::string_view header;  // its header line; empty for a table read from a table file
  // A table read from a table file: its column names, which no header line spells.
  std::span<const std::string_view> names;
  std::size_t columns = 0;  // the column entries of its header line
  std::string_view body;    // its row lines, blank lines among them
  std::size_t offset = 0;   // the header line's byte offset in the input
  std::size_t rows = 0;     // row lines in `body`
};

struct Input {
  std::vector<std::string_view> queryNames;
  std::size_t queryOffset = 0;  // where the query line is in the text: its warnings' place
  // In file order; only the first table of each name. Blocks rather than one
  // array: a million tables never move, nor leave half an array spare.
  std::deque<TableText> tables;

  // The table of that name, or null.
  const TableText* find(std::string_view name) const;

  std::unordered_map<std::string_view, std::size_t> byName;
  // How the tables' row lines spell their cells: natjoin's own, or the row
  // form table files are read into.
  BareCells bare = BareCells::kNumbers;
};

// Reads the query names and the tables of `text`. Every view in `input` points
// into `text`, which must outlive it. With `diagnostics`, also warns of query
// names that match no table, tables named twice and lines that open a table
// without "(" or ")"; the walk over the lines is the same.
// A large input is cut into tables on up to `threads` threads. `spent`, when
// given, is told of each stretch once it is scanned.
void processInput(std::string_view text, Input& input, Diagnostics* diagnostics = nullptr,
                  unsigned threads = 1, const SpentInput* spent = nullptr);

// The names of a query line: the comma-separated entries between its first "("
// and its last ")", trimmed, empty ones skipped.
void readQueryLine(std::string_view line, std::vector<std::string_view>& names);

// The column names of a header line and their types (empty when none was written).
struct Columns {
  std::vector<std::string_view> names;
  std::vector<std::string_view> types;
};
Columns readColumns(std::string_view header);

// A table's columns: read from its header line, or the names it was given.
Columns columnsOf(const TableText& table);

// The name, header line and number of columns of a header line; `body` is left alone.
void readHeaderLine(std::string_view line, TableText& table);

// Calls fn(Row) for each row line of a table body, in order.
template <class Fn>
void forEachRow(std::string_view body, Fn&& fn) {
  std::vector<std::string_view> cells;
  std::string_view line;
  while (readNextLine(body, line)) {
    cells.clear();
    readRowCells(line, cells);
    fn(Row(cells));
  }
}

// The table with all of its rows read into cells.
tabla load(const TableText& table);

}  // namespace natjoin
