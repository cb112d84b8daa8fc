// The whole transformation: the input's bytes in, the output's bytes out.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>

#include "diag/diagnostics.h"
#include "join/progress_counts.h"

namespace natjoin {

struct Options {
  // Threads that join chunks of the first table; 1 runs everything on the
  // calling thread. The output's bytes do not depend on it.
  unsigned threads = 1;
  // Work on less than this many bytes of table runs on one thread, which is
  // faster there than starting threads; tests set 0 to split even tiny inputs.
  std::size_t aloneBytes = std::size_t{1} << 16;
  // Write only the result section: its header line and rows, no copy of the
  // input and no empty line before it; nothing when the query names no table.
  bool resultOnly = false;
  // Fill Report::steps with each join step's columns and counts (--explain).
  bool explain = false;
  // Counts the run's progress here when given.
  Progress* progress = nullptr;
};

// Writes the input unchanged (a last line without a line break gets one), then,
// when the query line names a table, an empty line and the result table. When
// the query line ends with CR LF, every line break natjoin adds is CR LF.
// Warnings and the counts of each step go to `report` when it is given.
// Failures of `out` surface as the stream reports them (its state or exceptions).
void run(std::string_view input, std::ostream& out, const Options& options = {},
         Report* report = nullptr);

// Collects into `report` every warning run() would give, writing nothing: what
// --strict checks before it touches the output. Linear in the input's size.
void check(std::string_view input, Report& report, const Options& options = {});

}  // namespace natjoin
