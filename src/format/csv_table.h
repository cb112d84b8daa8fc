// CSV as RFC 4180 and as real files are: fields split by a delimiter, a field
// between double quotes may hold delimiters, line breaks and "" for a quote.
#pragma once

#include <string_view>

#include "format/record_builder.h"

namespace natjoin::format::detail {

// Hands `out` every record of `file` that begins at or after byte `from`,
// on `line`, and before byte `until`, and returns where the next one would
// begin (`until`, or past it when a record runs over it). Records end at LF or
// CR LF, the last one may lack it; empty lines are skipped. A stray quote is
// kept as a character, as is text after a closing quote; a quoted field that
// never closes runs to the end of the file.
std::size_t parseCsv(std::string_view file, std::size_t from, std::size_t until, std::size_t line,
                     char delimiter, RecordBuilder& out);

}  // namespace natjoin::format::detail
