// The spellings a result can be written in besides natjoin's own row form.
#pragma once

#include <memory>
#include <string_view>

#include "table/result_format.h"

namespace natjoin::format {

// How the engine's cells spell their texts: as the natjoin file held them,
// or escaped, as tables read from table files are (cell_escape.h).
enum class CellSpelling { kAsRead, kEscaped };

struct ResultOptions {
  CellSpelling cells = CellSpelling::kAsRead;
  char delimiter = ',';         // CSV only
  std::string_view eol = "\n";  // every line's end
};

// A header line of the column names, then the rows; a field is quoted when it
// holds the delimiter, a quote, CR or LF, or begins or ends with a space (or,
// the first name, with a byte-order mark, which a reader would drop).
std::unique_ptr<ResultFormat> csvResult(const ResultOptions& options);
// The same with tabs between fields and \t, \n, \r, \\ for those bytes; a
// first name that begins with a byte-order mark follows one more.
std::unique_ptr<ResultFormat> tsvResult(const ResultOptions& options);
// One JSON object per row; a cell of a column typed as a number, whose text is
// a JSON number, is written as that number, every other cell as a string.
std::unique_ptr<ResultFormat> jsonLinesResult(const ResultOptions& options);
// natjoin's own result section ("result(...)" and row lines), for escaped cells.
std::unique_ptr<ResultFormat> natjoinResult(const ResultOptions& options);

enum class ResultKind { kCsv, kTsv, kJsonLines, kNatjoin };
// The format of that kind.
std::unique_ptr<ResultFormat> resultFormat(ResultKind kind, const ResultOptions& options);

}  // namespace natjoin::format
