// The settings of one run of the join, resolved once where the run begins.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "input/spent_input.h"
#include "join/progress_counts.h"
#include "table/result_format.h"

namespace natjoin {

// A column of a table renamed before the join: `target` is TABLE.COLUMN, as
// given, since a table's name may hold dots and is only known once read.
struct ColumnRename {
  std::string target;
  std::string name;
};

// A table or column a run names that its tables lack: a usage error, told
// with a near name when there is one.
struct UnknownName {
  enum class Kind { kRenameTable, kRenameColumn, kSelectColumn };
  Kind kind;
  std::string rename;  // --rename's TABLE.COLUMN=NEW, for its kinds
  std::string table;   // the table named, or the one without the column
  std::string column;  // the column named
  std::string near;    // a near table's or column's name, or empty
};

// What a run was asked for, every limit of its own already applied: the
// phases read these and copy none of them on.
struct JoinSettings {
  unsigned threads = 1;          // usable: at least 1, as usableThreads capped them
  std::size_t aloneBytes = 0;    // work below this many bytes runs on one thread
  bool splitEverything = false;  // tests: every input split, in chunks as small as a row
  std::string_view eol = "\n";   // the line break of every line written
  bool blankLine = true;         // an empty line before the result's header line
  bool explain = false;          // fill Report::steps
  // Every step keeps the rows of its left side that match nothing, its new
  // cells missing (a natural left join); keepRight, which implies it, also
  // adds the rows of each step's table that matched nothing (a full join).
  bool keepLeft = false;
  bool keepRight = false;
  // The result's spelling; none writes the row form itself, lines ending in `eol`.
  const ResultFormat* format = nullptr;
  Progress* progress = nullptr;       // counts as the rows are joined, when given
  const SpentInput* spent = nullptr;  // told of the input's stretches once read, when given
  // The columns every step meets on, of those both sides have; none: every shared name.
  std::span<const std::string> on;
  std::span<const ColumnRename> renames;  // applied in order, before the join
  std::span<const std::string> select;    // the result's columns by header name; none: all
};

}  // namespace natjoin
