// Running the tool on two paths: the files around the core, and their errors.
#pragma once

#include <string_view>

#include "io/arguments.h"
#include "io/output_file.h"

namespace natjoin::io {

// Says "natjoin: WHAT: REASON" on standard error, WHAT escaped, and returns exit status 1.
int fail(std::string_view what, std::string_view reason);

// Says how a guarded write (io/output_file.h) ended, once the caller has said
// its warnings: 0 when the output is in place, else fail()'s status for the
// path to blame. Ends natjoin by the signal that stopped the write, and
// rethrows what the writer threw, for main to report.
int reportEnd(const WriteResult& result, std::string_view inputPath, std::string_view outputPath);

// Reads the input whole ("-" is standard input), then writes the output ("-" is
// standard output; a regular file whole or not at all, io/output_file.h) and
// says on standard error what the run noticed, on every way out. Reports a
// failure once, naming the path, and returns the exit status: 0, or 1 when a
// file cannot be read or written or --strict met a warning. A signal that
// stops the run ends natjoin by that signal; an exception of the run (memory)
// is rethrown once the output is rolled back and the warnings said.
int runFiles(const Arguments& arguments);

}  // namespace natjoin::io
