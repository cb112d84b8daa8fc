#include "format/spelled_row.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "format/cell_escape.h"
#include "input/scanner.h"

namespace natjoin::format::detail {

std::optional<std::size_t> SpelledRow::appendPlainCells(std::string_view piece, std::size_t column,
                                                        std::string& out) const {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (p == end) return std::nullopt;
  // Bare cells alone, none of them empty, are their own line when fields are
  // split by commas: the piece as it stands, looked at eight bytes a step.
  if (plainBytes_.separator == ',') {
    // A text between quotes, a quote to double, an escape to undo.
    if (const PlainFields f = plainFields(p, end, '\'', '"', '\\'); f.plain) {
      if (column != 0) out += ',';
      out.append(piece);
      return column + f.fields;
    }
  }
  // The spelling is never longer than the piece and a separator: quotes go.
  const std::size_t mark = out.size();
  out.resize(mark + 1 + piece.size());
  char* w = out.data() + mark;
  const PlainBytes& b = plainBytes_;
  for (;;) {
    // The row form's cells: a text between single quotes closed before a
    // comma or the end, or a bare cell up to the next comma. One pass copies
    // a cell, a table saying which bytes stop it.
    if (column != 0) *w++ = b.separator;
    const char* first;
    if (*p == '\'') {
      first = ++p;
      while (p != end && !b.stopsText[static_cast<unsigned char>(*p)]) *w++ = *p++;
      if (p == end || *p != '\'' || p == first || *first == ' ' || p[-1] == ' ') break;
      if (++p != end && *p != ',') break;  // the closing quote before a comma
    } else {
      first = p;
      while (p != end && !b.stopsBare[static_cast<unsigned char>(*p)]) *w++ = *p++;
      if ((p != end && *p != ',') || p == first || *first == ' ' || p[-1] == ' ') break;
    }
    ++column;
    if (p == end) {
      out.resize(w - out.data());
      return column;
    }
    if (++p == end) break;  // a comma that ends the piece: a missing last cell
  }
  out.resize(mark);
  return std::nullopt;
}

std::size_t SpelledRow::appendCells(std::string_view piece, std::size_t column, std::string& out,
                                    bool separated) {
  if (plain_)
    if (const std::optional<std::size_t> after = appendPlainCells(piece, column, out))
      return *after;
  scanned_.clear();
  readRowCells(piece, scanned_);
  // Only a missing cell is an empty field: an empty text is written ''. The
  // scan drops the field after a comma that ends the piece.
  const char* const end = piece.data() + piece.size();
  if ((piece.empty() && separated) || (!piece.empty() && piece.back() == ',')) {
    scanned_.emplace_back(end, 0);
  }
  auto missing = [&](std::string_view c) {
    return c.empty() && (c.data() == end || *c.data() == ',');
  };
  // Most pieces hold no escape at all: one look for the whole piece.
  if (cells_ != CellSpelling::kEscaped || !hasEscape(piece)) {
    for (std::string_view c : scanned_) {
      if (missing(c)) {
        this->missing(column++, out);
      } else {
        cell(column++, c, out);
      }
    }
    return column;
  }
  for (std::string_view c : scanned_) {
    if (missing(c)) {
      this->missing(column++, out);
    } else if (hasEscape(c)) {
      text_.clear();
      appendUnescaped(text_, c);
      cell(column++, text_, out);
    } else {
      cell(column++, c, out);
    }
  }
  return column;
}

void SpelledRow::appendRow(std::string_view prefix, std::string_view rest, std::string& out) {
  if (!havePrefix_ || prefix != prefix_) {
    prefix_.assign(prefix);
    spelledPrefix_.clear();
    open(spelledPrefix_);
    prefixColumns_ = appendCells(prefix_, 0, spelledPrefix_);
    havePrefix_ = true;
  }
  out += spelledPrefix_;
  // With a prefix, the rest opens with the comma between them.
  const bool separated = !prefix.empty() && !rest.empty() && rest.front() == ',';
  if (separated) rest.remove_prefix(1);
  appendCells(rest, prefixColumns_, out, separated);
  close(out);
}

}  // namespace natjoin::format::detail
