// The text form of a result: buffered output, the header line and row lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "table/bare.h"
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
    copyShort(pos_, s.data(), s.size());
    pos_ += s.size();
  }
  // Writes a, b and c with one check for room: a result line is a few short pieces.
  void writeLine(std::string_view a, std::string_view b, std::string_view c) {
    const std::size_t n = a.size() + b.size() + c.size();
    if (n > static_cast<std::size_t>(end_ - pos_)) {
      write(a);
      write(b);
      return write(c);
    }
    char* p = pos_;
    copyShort(p, a.data(), a.size());
    p += a.size();
    copyShort(p, b.data(), b.size());
    p += b.size();
    copyShort(p, c.data(), c.size());
    pos_ = p + c.size();
  }
  void put(char c) {
    if (pos_ == end_) flush();
    *pos_++ = c;
  }
  void flush();
  // Writes what the buffer holds, then `s` straight to the stream, uncopied:
  // for blocks of output made elsewhere.
  void writeThrough(std::string_view s);
  // Bytes taken so far, written out or not.
  std::uint64_t written() const { return flushed_ + (pos_ - buf_.get()); }

  // Most pieces are a few bytes long: two overlapping fixed-size copies beat a call to memcpy.
  static void copyShort(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n > 16 && n <= 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n < 4) {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }

 private:
  void writeSlow(std::string_view s);
  std::ostream& out_;
  std::unique_ptr<char[]> buf_;
  char* pos_;
  char* end_;
  std::uint64_t flushed_ = 0;
};

// Appends one cell as it is written on a row line: bare, or between quotes (quoteOf()).
inline void appendCell(std::string& out, std::string_view cell,
                       BareCells rule = BareCells::kNumbers) {
  if (isBare(cell, rule)) {
    out += cell;
  } else {
    const char quote = quoteOf(cell, rule);
    out += quote;
    out += cell;
    out += quote;
  }
}

// Appends the cells separated by commas, without a line break.
void appendRow(std::string& out, Row cells, BareCells rule = BareCells::kNumbers);

// Writes an empty line (unless `blankLine` is false), then "result(" with each
// column as "name type", then ")"; every line ends with `eol`.
void writeHeader(Writer& out, const tabla& table, std::string_view eol = "\n",
                 bool blankLine = true);

}  // namespace natjoin
