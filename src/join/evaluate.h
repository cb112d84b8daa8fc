// Evaluating a query: the named tables joined from left to right.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "diag/diagnostics.h"
#include "input/reader.h"
#include "join/progress_counts.h"
#include "table/result_format.h"
#include "table/writer.h"

namespace natjoin {

struct EvaluateOptions {
  unsigned threads = 1;          // at most, as the caller capped them (usableThreads)
  std::size_t aloneBytes = 0;    // work below this many bytes runs on one thread
  bool splitEverything = false;  // tests: every input split, in chunks as small as a row
  std::string_view eol = "\n";   // the line break of every line written
  bool blankLine = true;         // an empty line before the result's header line
  bool explain = false;          // fill Report::steps
  // The result's spelling; none writes the row form itself, lines ending in `eol`.
  const ResultFormat* format = nullptr;
  Progress* progress = nullptr;  // counts as the rows are joined, when given
  // Called once the tables are indexed and the plan's warnings are in the
  // report, before the result's first byte: what is said then comes before it.
  std::function<void()> beforeResult;
};

// Writes the result section for the query of `input` (read from `text`): the
// first named table, joined in turn with each further named table, names that
// match no table skipped. Rows are written as they are produced, in the order
// of the fold whatever the number of threads; the result is never held.
// Warnings and the counts of each step go to `report` when it is given.
void evaluate(std::string_view text, const Input& input, Writer& out,
              const EvaluateOptions& options, Report* report);

// Adds to `report` what evaluate() would warn about, reading every named
// table's rows but joining nothing; `beforeResult` is called where evaluate()
// calls it, the same warnings found before it.
void checkQuery(std::string_view text, const Input& input, Report& report,
                const std::function<void()>& beforeResult = {});

}  // namespace natjoin
