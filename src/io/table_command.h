// Running the tool on table files: the query is the files, the result written alone.
#pragma once

#include <memory>

#include "format/result_formats.h"
#include "io/arguments.h"

namespace natjoin::io {

// The result format the arguments ask for, for cells spelt `cells`; none when
// the result is natjoin's own row form as the engine writes it.
std::unique_ptr<ResultFormat> chooseResult(const Arguments& arguments, format::CellSpelling cells);

// Reads every table file ("-" is standard input), decompressing those that are
// gzip, zstd, bzip2 or xz, joins them in order and writes the result to -o's
// file (compressed when its name says so) or standard output. Warnings and failures as runFiles
// says them; returns the exit status.
int runTables(const Arguments& arguments);

}  // namespace natjoin::io
