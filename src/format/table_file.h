// Reading one table file (CSV or TSV) into the row form the engine joins.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/diagnostics.h"

namespace natjoin::format {

enum class TableFormat { kCsv, kTsv };

struct Dialect {
  TableFormat format = TableFormat::kCsv;
  char delimiter = ',';
};

// What reading a table file gives besides its rows.
struct TableRead {
  std::vector<std::string> names;  // the header's column names, as the file holds them
  std::size_t rows = 0;
  std::size_t headerLine = 1;  // the file's line of the header, counted from 1
  // Rows whose record does not begin on the line after the one before it (a
  // record over several lines, blank lines): the row's index and its line.
  std::vector<std::pair<std::size_t, std::size_t>> lineJumps;
  // Set when a quoted field of the last record never closed, so that it ran
  // to the end of the bytes read: the line that record began on. Read in
  // pieces, such a record may only be cut short.
  std::size_t openRecordLine = 0;
  bool saidInvalidUtf8 = false;  // the file's first byte that is not UTF-8 was said
  std::size_t lineFeeds = 0;     // in the bytes read, counted on all threads

  // The file's line of row `row` (counted from 0): after the last jump before
  // it, one line a row.
  std::size_t lineOf(std::size_t row) const {
    auto jump =
        std::upper_bound(lineJumps.begin(), lineJumps.end(), std::make_pair(row, ~std::size_t{0}));
    if (jump == lineJumps.begin()) return headerLine + 1 + row;
    --jump;
    return jump->second + (row - jump->first);
  }
};

// Where a piece of a table file begins, for a file read a piece at a time:
// the first one holds the byte-order mark and the header, each later one
// begins with a record.
struct FilePiece {
  bool opensFile = true;
  std::size_t line = 1;   // the file's line at the piece's first byte
  bool utf8Said = false;  // an earlier piece said the file's first byte that is not UTF-8
};

// Where a table's warnings go: the collector, the table's name as warnings give
// it, and the group its warnings count under.
struct TableWarnings {
  Diagnostics* diagnostics = nullptr;
  std::string_view name;
  std::size_t group = 0;
};

// A file is read in stretches of at least this many bytes, one a thread. Tests
// and the fuzz target make them tiny, so that records meet the cuts.
inline constexpr std::size_t kStretchBytes = std::size_t{256} << 10;

// A UTF-8 byte-order mark: at the start of a table file, no part of the first name.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads the table file `file` (its bytes, a byte-order mark and all, or the
// piece of it that `piece` says) into row lines, cells escaped
// (cell_escape.h), appended to `rows` in pieces that are to follow one
// another in a text from offset `at`; returns their bytes. A later piece's
// `read.lineJumps` count its rows from 0, and `read.headerLine` is the line
// before its first byte.
// Warnings point at the offset in that text of the row they are about, or at
// `group` for the header and the file as a whole. A large file is parsed on up
// to `threads` threads, in stretches of `stretchBytes` or more; the rows and
// warnings depend neither on how many threads nor on the stretches' size.
// With `kept`, the pieces to follow one another are appended there instead:
// lines of `file`, which is then to outlive them, where a record's line is its
// own row line, and bytes of `rows` elsewhere, which hold the rest.
std::size_t readTableFile(std::string_view file, const Dialect& dialect, std::size_t at,
                          std::vector<std::string>& rows, TableRead& read,
                          const TableWarnings& warnings, unsigned threads = 1,
                          std::size_t stretchBytes = kStretchBytes, const FilePiece& piece = {},
                          std::vector<std::string>* spare = nullptr,
                          std::vector<std::string_view>* kept = nullptr);

}  // namespace natjoin::format
