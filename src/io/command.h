// Running the tool on two paths: the files around the core, and their errors.
#pragma once

#include <string_view>

#include "io/arguments.h"

namespace natjoin::io {

// Says "natjoin: WHAT: REASON" on standard error, WHAT escaped, and returns exit status 1.
int fail(std::string_view what, std::string_view reason);

// Reads the input whole ("-" is standard input), then writes the output ("-" is
// standard output; a regular file whole or not at all, io/output_file.h) and
// says on standard error what the run noticed, on every way out. Reports a
// failure once, naming the path, and returns the exit status: 0, or 1 when a
// file cannot be read or written or --strict met a warning. A signal that
// stops the run ends natjoin by that signal; an exception of the run (memory)
// is rethrown once the output is rolled back and the warnings said.
int runFiles(const Arguments& arguments);

}  // namespace natjoin::io
