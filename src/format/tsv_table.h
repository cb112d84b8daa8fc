// TSV: fields split by tabs, records by line breaks, no quoting; \t, \n, \r
// and \\ stand for a tab, a line feed, a carriage return and a backslash.
#pragma once

#include <string_view>

#include "format/record_builder.h"

namespace natjoin::format::detail {

// Hands every record of `file` from byte `from` to `out`. Records end at LF or
// CR LF, the last one may lack it; empty lines are skipped. A backslash before
// any other byte is kept as it stands.
void parseTsv(std::string_view file, std::size_t from, RecordBuilder& out);

}  // namespace natjoin::format::detail
