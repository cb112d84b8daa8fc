// The command line: options anywhere before "--", as with getopt, then INPUT and OUTPUT.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/result_formats.h"
#include "io/progress.h"
#include "natjoin.h"

namespace natjoin::io {

struct Arguments {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // kInput: INPUT (and OUTPUT) is a natjoin file; kTables: every path is a
  // table file (--csv, --tsv, -d) and the query is the files in their order.
  enum class Mode { kInput, kTables };
  Mode mode = Mode::kInput;
  bool tsv = false;  // --tsv: table files are TSV, else CSV
  // -d: of CSV read and written; without it each CSV file's is found from its
  // first records, and a CSV result's is ','.
  std::optional<char> delimiter;
  // --to: the result's format; by default natjoin's own, from table files CSV or TSV.
  std::optional<format::ResultKind> to;
  bool crlf = false;  // --crlf: CSV and TSV lines end with CR LF

  // kInput: the natjoin file read, OUTPUT (the path after INPUT, or -o's), and
  // the paths after OUTPUT, which are ignored.
  std::string input;
  std::string output;  // kTables: -o's file, or "-" (standard output) without it
  std::vector<std::string> ignored;
  // kTables: the table files, in the query's order.
  std::vector<std::string> tables;
  bool outputGiven = false;  // -o named OUTPUT
  std::string error;         // for kUsageError: what was wrong, or empty for no paths
  bool quiet = false;        // -q: no warnings
  bool strict = false;       // --strict: a warning stops the run before OUTPUT is opened
  bool explain = false;      // --explain: each step's counts and the time, after the run
  // --progress, --no-progress; -q implies --no-progress unless --progress is given.
  ProgressMode progress = ProgressMode::kAuto;
  Options options;  // -r, and -j (by default, the CPUs the process may use)
};

// Reads argv[1..argc). The first of --help, --version or a usage error decides
// the action, as the arguments come; a run needs two paths (one with -o), or
// with table files at least one, standard input among them at most once.
Arguments parseArguments(int argc, const char* const* argv);

// The number of CPUs this process may run on (its affinity mask; where the
// system has none to read, the machine's CPUs), at least 1.
unsigned availableCpus();

}  // namespace natjoin::io
