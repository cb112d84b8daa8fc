// The whole transformation: the input's bytes in, the output's bytes out.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostics.h"
#include "input/reader.h"
#include "input/spent_input.h"
#include "join/progress_counts.h"
#include "join/settings.h"
#include "table/result_format.h"
#include "table/row_source.h"

namespace natjoin {

struct Options {
  // Threads that cut the input into tables, build the indexes and join chunks
  // of the first table, at most (see usableThreads); 1 runs everything on the
  // calling thread. The output's bytes do not depend on it.
  unsigned threads = 1;
  // Work on less than this many bytes of table runs on one thread, which is
  // faster there than starting threads.
  std::size_t aloneBytes = std::size_t{1} << 16;
  // For tests: every input is shared among the threads whatever its size, the
  // first table in chunks as small as a row, so that tiny inputs take the
  // paths of large ones. aloneBytes is then ignored.
  bool splitEverything = false;
  // Write only the result section: its header line and rows, no copy of the
  // input and no empty line before it; nothing when the query names no table.
  bool resultOnly = false;
  // Fill Report::steps with each join step's columns and counts (--explain).
  bool explain = false;
  // A natural left join (--left): every step also keeps the rows of its left
  // side that match no row of its table, the table's columns missing there,
  // each where its matches would have come.
  bool left = false;
  // A natural full join (--full): left's rows, then, after them all, each
  // step's table's rows that matched no row of its left side, in the table's
  // order, joined through the later steps; the left side's columns are missing
  // there but for those the step joins on, which take the row's cells. A
  // missing cell is an empty field of the row form (a comma ends a row whose
  // last cell is missing), told apart from an empty text by the spellings.
  bool full = false;
  // The result's spelling (CSV, JSON Lines, ...); none is natjoin's own. A
  // spelling writes the result alone, whatever resultOnly says.
  const ResultFormat* format = nullptr;
  // Every step meets on those of these columns both its sides have; other
  // columns of one name are kept apart. Empty: on every name they share.
  std::vector<std::string> on;
  // Columns renamed before the join, in order (TABLE.COLUMN=NEW).
  std::vector<ColumnRename> renames;
  // The result's columns, in this order, by the names its CSV header gives
  // them (a repeated "a" is "a_2"). Empty: every column.
  std::vector<std::string> select;
  // Counts the run's progress here when given.
  Progress* progress = nullptr;
  // Told of the input's stretches once the run has read them, when given: how
  // a large mapped input keeps what it has read out of the run's memory.
  SpentInput spent;
  // Called once, before the result's first byte (and before the copy of the
  // input), with every warning found until then: the input's, the indexed
  // tables' rows' and the plan's, taken from the report, which then gathers
  // only what the join finds (the first table's rows). Only with a report.
  std::function<void(Diagnostics&&)> beforeResult;
};

// The threads a run starts at most when `asked` for: at least 1, and no more
// than 4 per processor nor 256, since more than the machine runs at once only
// cost memory. The limits past this one, per phase, are in parallel/chunk_plan.h.
unsigned usableThreads(unsigned asked);

// Writes the input unchanged (a last line without a line break gets one), then,
// when the query line names a table, an empty line and the result table. When
// the query line ends with CR LF, every line break natjoin adds is CR LF.
// Warnings and the counts of each step go to `report` when it is given.
// Failures of `out` surface as the stream reports them (its state or exceptions).
void run(std::string_view input, std::ostream& out, const Options& options = {},
         Report* report = nullptr);

// Collects into `report` every warning run() would give, writing nothing: what
// --strict checks before it touches the output. Linear in the input's size.
// options.beforeResult is called with the same warnings as in run().
void check(std::string_view input, Report& report, const Options& options = {});

// Writes the result of the query of `input`, tables already read, whose views
// point into `text`: the result alone, as resultOnly does. With `firstRows`,
// the first table's rows stream from it (its body is empty, and no later
// step names it).
void join(std::string_view text, const Input& input, std::ostream& out, const Options& options = {},
          Report* report = nullptr, RowSource* firstRows = nullptr);

// What join() would warn about, writing nothing.
void checkJoin(std::string_view text, const Input& input, Report& report,
               const Options& options = {});

// The usage error that `renames` or `select` of `options` meets in the tables
// of `input` (an unknown table or column, with a near name), or empty: what
// the command line checks once the tables are read, before it opens OUTPUT.
// Without renames and a selection it reads nothing.
std::optional<UnknownName> unknownName(std::string_view input, const Options& options);
// The same for tables already read.
std::optional<UnknownName> unknownName(const Input& input, const Options& options);

}  // namespace natjoin
