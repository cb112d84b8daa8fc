// The query evaluated the plain way: every named table loaded whole and folded
// with hozzaad, the result held and then drawn line by line. The streaming
// evaluation must write exactly these bytes.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "input/reader.h"
#include "join/join.h"
#include "table/writer.h"

namespace natjoin::testing {

// The line break natjoin adds: CR LF when the query line, the first line that
// is not blank, ends with CR LF; LF otherwise.
inline std::string_view addedLineBreak(std::string_view text) {
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.remove_suffix(1);
    if (line.find_first_not_of(' ') != std::string_view::npos)
      return cr && lf != std::string_view::npos ? "\r\n" : "\n";
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return "\n";
}

inline std::string referenceOutput(std::string_view text) {
  Input in;
  processInput(text, in);
  const std::string_view eol = addedLineBreak(text);
  std::ostringstream out;
  out << text;
  if (!text.empty() && text.back() != '\n') out << eol;
  if (in.queryNames.empty()) return out.str();
  tabla result;
  if (const TableText* first = in.find(in.queryNames.front())) result = load(*first);
  for (std::size_t q = 1; q < in.queryNames.size(); ++q)
    if (const TableText* t = in.find(in.queryNames[q])) result = hozzaad(result, load(*t));
  out << eol << "result(";
  for (std::size_t i = 0; i < result.headers().size(); ++i)
    out << (i == 0 ? "" : ", ") << result.headers()[i] << ' ' << result.typeAt(i);
  out << ')' << eol;
  std::string line;
  for (std::size_t r = 0; r < result.rowCount(); ++r) {
    line.clear();
    appendRow(line, result.row(r));
    out << line << eol;
  }
  return out.str();
}

}  // namespace natjoin::testing
