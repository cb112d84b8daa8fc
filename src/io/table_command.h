// Running the tool on table files: the query is the files, the result written alone.
#pragma once

#include "io/arguments.h"

namespace natjoin::io {

// Reads every table file ("-" is standard input), decompressing those that are
// gzip, zstd, bzip2 or xz, joins them in order and writes the result to -o's
// file (compressed when its name says so) or standard output, as runCommand()
// does (io/command.h). Returns the exit status.
int runTables(const Arguments& arguments);

}  // namespace natjoin::io
