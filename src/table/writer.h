// The text form of a result: buffered output, the header line and row lines.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "table/tabla.h"

namespace natjoin {

// Collects output and hands it to the stream in large blocks, so a result of
// millions of short lines costs a handful of writes. Call flush() at the end:
// the destructor drops what is left, because a failing stream may throw.
class Writer {
 public:
  explicit Writer(std::ostream& out, std::size_t capacity = std::size_t{1} << 20);
  void write(std::string_view s) {
    if (s.size() > static_cast<std::size_t>(end_ - pos_)) return writeSlow(s);
    pos_ = std::copy(s.data(), s.data() + s.size(), pos_);
  }
  void put(char c) {
    if (pos_ == end_) flush();
    *pos_++ = c;
  }
  void flush();

 private:
  void writeSlow(std::string_view s);
  std::ostream& out_;
  std::unique_ptr<char[]> buf_;
  char* pos_;
  char* end_;
};

// A cell is written bare when it starts with a digit, the reader's own test for a number.
inline bool isBare(std::string_view cell) {
  return !cell.empty() && cell[0] >= '0' && cell[0] <= '9';
}

// Appends one cell as it is written on a row line: bare, or between single quotes.
inline void appendCell(std::string& out, std::string_view cell) {
  if (isBare(cell)) {
    out += cell;
  } else {
    out += '\'';
    out += cell;
    out += '\'';
  }
}

// Appends the cells separated by commas, without a line break.
void appendRow(std::string& out, Row cells);

// Writes an empty line, then "result(" with each column as "name type", then ")".
void writeHeader(Writer& out, const tabla& table);

}  // namespace natjoin
