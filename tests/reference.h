// The query evaluated the plain way: every named table loaded whole and folded
// with a join of its own, plain and slow, that shares no code with the engine's
// key planning; the result held and then drawn line by line. The streaming
// evaluation must write exactly these bytes.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "input/reader.h"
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

// A missing cell (SQL's NULL), told apart by where it points: it equals no cell.
inline constexpr char kNullByte[] = "";
inline constexpr std::string_view kNull{kNullByte, 0};
inline bool isNull(std::string_view cell) { return cell.data() == kNullByte; }

// Which rows a join keeps besides the matching pairs: SQL's LEFT and FULL.
enum class Outer { kNone, kLeft, kFull };

// The natural join of `a` and `b` by its definition: every pair of columns of
// equal name, every pair of rows compared on all of them. A row too short for
// one of its positions matches nothing, nor does a missing cell. B's cells
// beyond its columns are kept. kLeft also keeps each row of `a` that matches
// none, b's columns missing; kFull then adds each row of `b` that matched none,
// a's columns missing but those of a name b has, which take b's first cell of it.
inline tabla plainJoin(const tabla& a, const tabla& b, Outer outer = Outer::kNone) {
  std::vector<std::size_t> pa, pb;
  for (std::size_t i = 0; i < a.headers().size(); ++i)
    for (std::size_t j = 0; j < b.headers().size(); ++j)
      if (a.headers()[i] == b.headers()[j]) {
        pa.push_back(i);
        pb.push_back(j);
      }
  auto paired = [&](std::size_t j) {
    for (std::size_t p : pb)
      if (p == j) return true;
    return false;
  };
  tabla r;
  for (std::size_t i = 0; i < a.headers().size(); ++i) {
    r.addHeader(a.headers()[i]);
    r.addHeaderType(a.typeAt(i));
  }
  for (std::size_t j = 0; j < b.headers().size(); ++j)
    if (!paired(j)) {
      r.addHeader(b.headers()[j]);
      r.addHeaderType(b.typeAt(j));
    }
  std::size_t unpaired = 0;
  for (std::size_t j = 0; j < b.headers().size(); ++j) unpaired += !paired(j);
  std::vector<std::string_view> cells;
  std::vector<char> bMatched(b.rowCount(), 0);
  for (std::size_t x = 0; x < a.rowCount(); ++x) {
    bool any = false;
    for (std::size_t y = 0; y < b.rowCount(); ++y) {
      const Row ra = a.row(x), rb = b.row(y);
      bool match = true;
      for (std::size_t k = 0; k < pa.size() && match; ++k)
        match = pa[k] < ra.size() && pb[k] < rb.size() && ra[pa[k]] == rb[pb[k]] &&
                !isNull(ra[pa[k]]) && !isNull(rb[pb[k]]);
      if (!match) continue;
      any = true;
      bMatched[y] = 1;
      cells.assign(ra.begin(), ra.end());
      for (std::size_t c = 0; c < rb.size(); ++c)
        if (!paired(c)) cells.push_back(rb[c]);
      r.addRow(cells);
    }
    if (any || outer == Outer::kNone) continue;
    const Row ra = a.row(x);
    cells.assign(ra.begin(), ra.end());
    cells.insert(cells.end(), unpaired, kNull);
    r.addRow(cells);
  }
  if (outer != Outer::kFull) return r;
  for (std::size_t y = 0; y < b.rowCount(); ++y) {
    if (bMatched[y]) continue;
    const Row rb = b.row(y);
    cells.clear();
    for (std::size_t i = 0; i < a.headers().size(); ++i) {
      std::string_view cell = kNull;
      for (std::size_t k = 0; k < pa.size(); ++k)
        if (a.headers()[pa[k]] == a.headers()[i]) {
          if (pb[k] < rb.size()) cell = rb[pb[k]];
          break;
        }
      cells.push_back(cell);
    }
    for (std::size_t c = 0; c < rb.size(); ++c)
      if (!paired(c)) cells.push_back(rb[c]);
    r.addRow(cells);
  }
  return r;
}

// The named tables loaded and folded with plainJoin, names that match no table skipped.
inline tabla plainFold(const Input& in, Outer outer = Outer::kNone) {
  tabla result;
  if (in.queryNames.empty()) return result;
  if (const TableText* first = in.find(in.queryNames.front())) result = load(*first);
  for (std::size_t q = 1; q < in.queryNames.size(); ++q)
    if (const TableText* t = in.find(in.queryNames[q])) result = plainJoin(result, load(*t), outer);
  return result;
}

// A result row as natjoin writes it: a missing cell an empty field, and a
// comma more after a last one, since one comma at a line's end adds no cell.
inline void appendRowWithNulls(std::string& line, Row row) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (c != 0) line += ',';
    if (!isNull(row[c])) appendCell(line, row[c]);
  }
  if (row.size() != 0 && isNull(row[row.size() - 1])) line += ',';
}

inline std::string referenceOutput(std::string_view text, Outer outer = Outer::kNone) {
  Input in;
  processInput(text, in);
  const std::string_view eol = addedLineBreak(text);
  std::ostringstream out;
  out << text;
  if (!text.empty() && text.back() != '\n') out << eol;
  if (in.queryNames.empty()) return out.str();
  const tabla result = plainFold(in, outer);
  out << eol << "result(";
  for (std::size_t i = 0; i < result.headers().size(); ++i)
    out << (i == 0 ? "" : ", ") << result.headers()[i] << ' ' << result.typeAt(i);
  out << ')' << eol;
  std::string line;
  for (std::size_t r = 0; r < result.rowCount(); ++r) {
    line.clear();
    appendRowWithNulls(line, result.row(r));
    out << line << eol;
  }
  return out.str();
}

}  // namespace natjoin::testing
