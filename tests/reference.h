// The query evaluated the plain way: every named table loaded whole and folded
// with hozzaad, the result held and then drawn. The streaming evaluation must
// write exactly these bytes.
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "input/reader.h"
#include "join/join.h"

namespace natjoin::testing {

inline std::string referenceOutput(std::string_view text) {
  Input in;
  processInput(text, in);
  std::ostringstream out;
  out << text;
  if (!text.empty() && text.back() != '\n') out << '\n';
  if (in.queryNames.empty()) return out.str();
  tabla result;
  if (const TableText* first = in.find(in.queryNames.front())) result = load(*first);
  for (std::size_t q = 1; q < in.queryNames.size(); ++q)
    if (const TableText* t = in.find(in.queryNames[q])) result = hozzaad(result, load(*t));
  result.drawData(out);
  return out.str();
}

}  // namespace natjoin::testing
