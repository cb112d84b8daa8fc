// Wording what a run reports for the user: the warnings, each with its line,
// and the --explain lines. The core collects; this says it.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostics.h"

namespace natjoin::io {

// `pattern` with each "{}" replaced by the next of `parts`, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts);

// The text of one warning, names and cells escaped and cut; `relatedLine` is
// the line of notice.related where the kind has one.
std::string warningText(const Notice& notice, std::size_t relatedLine = 0);

// Every warning kept, as lines "natjoin: INPUT:LINE: warning: TEXT" in the
// order of their lines, then per kind and table a line counting those left out.
// `inputName` is INPUT as given. The lines of `input` are counted in one pass,
// and only when there is a warning.
std::string warningLines(std::string_view inputName, std::string_view input,
                         const Diagnostics& diagnostics);

// Where a warning is: "PATH:LINE" as its line shows it (empty for no place),
// and the line. A Locate gives the places of sorted offsets, in one pass.
struct Place {
  std::string where;
  std::size_t line = 0;
};
using Locate = std::function<std::vector<Place>(const std::vector<std::size_t>&)>;

// The same, for warnings whose offsets `locate` places.
std::string warningLines(const Locate& locate, const Diagnostics& diagnostics);

// "natjoin: warning: TEXT", for a warning about no line of the input.
std::string warningLine(std::string_view text);

// The --explain lines: the first table, each join step, then the result's rows
// and `seconds`, the time of the whole run. `input` gives the query's names.
std::string explainLines(std::string_view input, const Report& report, double seconds);
// The same for a query of `names`.
std::string explainLines(const std::vector<std::string_view>& names, const Report& report,
                         double seconds);

// How a table file's fields were split, for --explain.
struct FileSplit {
  std::string_view table;  // the table's name in the run
  enum class How { kFound, kNoneFound, kGiven, kTsv } how;
  char delimiter;
};

// One --explain line per table file, in their order: the delimiter it got and why.
std::string explainSplitLines(const std::vector<FileSplit>& files);

}  // namespace natjoin::io
