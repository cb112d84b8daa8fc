// One run of the tool, whatever it reads: read, check (--strict), say the
// warnings known early, write OUTPUT, report the end; and what its sources share.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "format/result_formats.h"
#include "io/arguments.h"
#include "io/error.h"
#include "io/files.h"
#include "io/output_file.h"
#include "io/run_source.h"

namespace natjoin::io {

// Says "natjoin: WHAT: REASON" on standard error, WHAT escaped, and returns exit status 1.
int fail(std::string_view what, std::string_view reason);
// Says `error` as its message() words it, and returns exit status 1.
int fail(const Error& error);

// Says what names `unknown` that the tables lack, as a usage error, and
// returns exit status 2: the tables are read, OUTPUT is not opened yet.
int unknownNameError(const UnknownName& unknown);

// OUTPUT as messages name it: "standard output" for "-".
std::string outputName(const std::string& outputPath);

// The reason --strict gives when it met `warnings` warnings, OUTPUT left alone.
std::string strictReason(std::size_t warnings, const std::string& outputPath);

// The result format the arguments ask for, for cells spelt `cells`; none when
// the result is natjoin's own row form as the engine writes it.
std::unique_ptr<ResultFormat> chooseResult(const Arguments& arguments, format::CellSpelling cells);

// Reads the file at `path` ("-" is standard input) whole into `text`, a
// compressed one (gzip, zstd, bzip2, xz) as the bytes it holds, and refuses
// bytes natjoin cannot read as text. Returns 0, or fail()'s status naming
// `name`. From then on, the file's shrinking under natjoin is said naming
// `name`. A mapped file is read in as `mapping` says.
int readWhole(const std::string& path, std::string_view name, Text& text,
              Mapping mapping = Mapping::kUsual);
// readWhole() that says nothing: returns no error, or what failed, about `name`.
Error readWholeFile(const std::string& path, std::string_view name, Text& text,
                    Mapping mapping = Mapping::kUsual);
// From now on, a mapped file's shrinking under natjoin is said naming `name`.
void blameIfLost(std::string_view name);

// Says how a guarded write (io/output_file.h) ended, once the caller has said
// its warnings: 0 when the output is in place, else fail()'s status for the
// path to blame. Ends natjoin by the signal that stopped the write, and by
// SIGPIPE, silently, when the output's reader went away (as other tools end
// then; where natjoin's caller ignores SIGPIPE, EPIPE is an error as any
// other). Rethrows what the writer threw, for main to report.
int reportEnd(const WriteResult& result, std::string_view inputPath, std::string_view outputPath);

// Runs `source` into OUTPUT (arguments.output; "-" is standard output, a
// regular file whole or not at all) and says on standard error what the run
// noticed, on every way out, before the error. Reports a failure once, naming
// the path, and returns the exit status: 0, or 1 when a file cannot be read or
// written or --strict met a warning, or what the source's read() returned. A
// signal that stops the run ends natjoin by that signal; an exception of the
// run (memory) is rethrown once the output is rolled back and the warnings said.
int runCommand(const Arguments& arguments, RunSource& source);

}  // namespace natjoin::io
