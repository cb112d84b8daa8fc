// TSV: fields split by tabs, records by line breaks, no quoting; \t, \n, \r
// and \\ stand for a tab, a line feed, a carriage return and a backslash.
#pragma once

#include <string_view>

#include "format/record_builder.h"

namespace natjoin::format::detail {

// Hands `out` every record of `file` that begins at or after byte `from`, on
// `line`, and before byte `until`; returns where the next one begins. Records
// end at LF or CR LF, the last one may lack it; empty lines are skipped. A
// backslash before any other byte is kept as it stands.
std::size_t parseTsv(std::string_view file, std::size_t from, std::size_t until, std::size_t line,
                     RecordBuilder& out);

}  // namespace natjoin::format::detail
