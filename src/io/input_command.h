// Running the tool on a natjoin INPUT: OUTPUT gets its bytes, then the result.
#pragma once

#include "io/arguments.h"

namespace natjoin::io {

// Reads INPUT whole ("-" is standard input; a compressed one as what it
// holds), then writes OUTPUT as runCommand() does (io/command.h): INPUT's bytes
// and the result, or with -r or --to the result alone. Returns the exit
// status; 2, nothing written, when INPUT has the shape of a table file (--csv
// left out).
int runFiles(const Arguments& arguments);

}  // namespace natjoin::io
