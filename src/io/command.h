// Running the tool on two paths: the files around the core, and their errors.
#pragma once

#include <string>
#include <string_view>

namespace natjoin::io {

// Says "natjoin: WHAT: REASON" on standard error and returns exit status 1.
int fail(std::string_view what, std::string_view reason);

// Reads the input whole ("-" is standard input), then writes the output ("-" is
// standard output). Reports a failure once, naming the path, and returns the
// exit status: 0, or 1 when a file cannot be read or written.
int runFiles(const std::string& inputPath, const std::string& outputPath);

}  // namespace natjoin::io
