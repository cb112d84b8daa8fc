// The settings of one run of the join, resolved once where the run begins.
#pragma once

#include <cstddef>
#include <string_view>

#include "join/progress_counts.h"
#include "table/result_format.h"

namespace natjoin {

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
  Progress* progress = nullptr;  // counts as the rows are joined, when given
};

}  // namespace natjoin
