// Running the tool on two paths: the files around the core, and their errors.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "io/arguments.h"
#include "io/output_file.h"
#include "io/progress.h"
#include "natjoin.h"

namespace natjoin::io {

// Says "natjoin: WHAT: REASON" on standard error, WHAT escaped, and returns exit status 1.
int fail(std::string_view what, std::string_view reason);

// Says what names `unknown` that the tables lack, as a usage error, and
// returns exit status 2: the tables are read, OUTPUT is not opened yet.
int unknownNameError(const UnknownName& unknown);

// OUTPUT as messages name it: "standard output" for "-".
std::string outputName(const std::string& outputPath);

// The reason --strict gives when it met `warnings` warnings, OUTPUT left alone.
std::string strictReason(std::size_t warnings, const std::string& outputPath);

// Says lines on standard error while the output is written.
using Say = std::function<void(std::string_view)>;

// writeOutput() with the progress meter of `mode` drawn while `write` runs,
// counting through `options` (which `write` is to run with); `write` says its
// lines through the Say it is given, which keeps them clear of the meter's. The
// meter is gone when it returns, so that no message after it tears its line.
// From then on a write to a closed pipe fails with EPIPE rather than end
// natjoin at once, so that the warnings are said first (see reportEnd).
WriteResult writeWithProgress(const std::string& path, const OutputSource& source,
                              ProgressMode mode, Options& options,
                              const std::function<void(std::ostream&, const Say&)>& write);

// Says how a guarded write (io/output_file.h) ended, once the caller has said
// its warnings: 0 when the output is in place, else fail()'s status for the
// path to blame. Ends natjoin by the signal that stopped the write, and by
// SIGPIPE, silently, when the output's reader went away (as other tools end
// then; where natjoin's caller ignores SIGPIPE, EPIPE is an error as any
// other). Rethrows what the writer threw, for main to report.
int reportEnd(const WriteResult& result, std::string_view inputPath, std::string_view outputPath);

// Reads the input whole ("-" is standard input), then writes the output ("-" is
// standard output; a regular file whole or not at all, io/output_file.h) and
// says on standard error what the run noticed, on every way out. Reports a
// failure once, naming the path, and returns the exit status: 0, or 1 when a
// file cannot be read or written or --strict met a warning, or 2, nothing
// written, when INPUT has the shape of a table file (--csv left out). A signal that
// stops the run ends natjoin by that signal; an exception of the run (memory)
// is rethrown once the output is rolled back and the warnings said.
int runFiles(const Arguments& arguments);

}  // namespace natjoin::io
