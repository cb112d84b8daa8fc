// The command line: options anywhere before "--", as with getopt, then INPUT and OUTPUT.
#pragma once

#include <string>
#include <vector>

#include "io/progress.h"
#include "natjoin.h"

namespace natjoin::io {

struct Arguments {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  std::string error;               // for kUsageError: what was wrong, or empty for too few paths
  std::vector<std::string> paths;  // INPUT, OUTPUT, then any that are ignored
  bool quiet = false;              // -q: no warnings
  bool strict = false;             // --strict: a warning stops the run before OUTPUT is opened
  bool explain = false;            // --explain: each step's counts and the time, after the run
  // --progress, --no-progress; -q implies --no-progress unless --progress is given.
  ProgressMode progress = ProgressMode::kAuto;
  Options options;  // -r, and -j (by default, the CPUs the process may use)
};

// Reads argv[1..argc). The first of --help, --version or a usage error decides
// the action, as the arguments come; a run needs two paths.
Arguments parseArguments(int argc, const char* const* argv);

// The number of CPUs this process may run on (its affinity mask), at least 1.
unsigned availableCpus();

}  // namespace natjoin::io
