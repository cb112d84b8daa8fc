// Whether bytes have the shape of a delimited table file (CSV, TSV), for a
// natjoin INPUT that is one by mistake.
#pragma once

#include <optional>
#include <string_view>

namespace natjoin::format {

// The delimiter (',', ';' or a tab) by which `text` has the shape of a table
// file: its first line that is not blank holds no "(" (so, as a query line, it
// names no table) and splits into at least two fields, and so does each of the
// next four records, into as many. Fields split by ',' or ';' may stand between
// double quotes, line breaks and all. Only the first 64 KiB are looked at, and
// in them only whole records. Else (an empty text, one column, a natjoin file) none.
std::optional<char> tableFileDelimiter(std::string_view text);

}  // namespace natjoin::format
