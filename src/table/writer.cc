/*
 * Gathers output in one fixed buffer and empties it to the stream when a piece finds no room; the
 * header line is built whole as a string and takes the same way. flushed_ grows with each write to
 * the stream, or written() would come out short.
 */
#include "table/writer.h"

#include <algorithm>

namespace natjoin {

Writer::Writer(std::ostream& out, std::size_t capacity)
    : out_(out), buf_(new char[capacity]), pos_(buf_.get()), end_(buf_.get() + capacity) {}

void Writer::flush() {
  if (pos_ != buf_.get()) out_.write(buf_.get(), pos_ - buf_.get());
  flushed_ += pos_ - buf_.get();
  pos_ = buf_.get();
}

void Writer::writeThrough(std::string_view s) {
  flush();
  out_.write(s.data(), static_cast<std::streamsize>(s.size()));
  flushed_ += s.size();
}

void Writer::writeSlow(std::string_view s) {
  flush();
  // After the flush the whole capacity is free: with 8 bytes, a piece of 7 is copied, one of 8
  // goes straight out.
  if (s.size() >= static_cast<std::size_t>(end_ - pos_)) {
    out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    flushed_ += s.size();
  } else {
    pos_ = std::copy(s.data(), s.data() + s.size(), pos_);
  }
}

void appendRow(std::string& out, Row cells, BareCells rule) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i != 0) out += ',';
    appendCell(out, cells[i], rule);
  }
}

void writeHeader(Writer& out, const tabla& table, std::string_view eol, bool blankLine) {
  std::string line;
  if (blankLine) line += eol;
  line += "result(";
  const auto& headers = table.headers();
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i != 0) line += ", ";
    line += headers[i];
    line += ' ';
    line += table.typeAt(i);
  }
  line += ')';
  line += eol;
  out.write(line);
}

}  // namespace natjoin
