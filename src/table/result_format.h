// How a result is spelled. The engine makes every result row in its own row
// form (the cells as a row line writes them); a format other than that one
// spells the header and each row anew, on the thread that made the row.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "table/tabla.h"
#include "table/writer.h"

namespace natjoin {

// Spells rows; one per thread, so it may keep what it learnt of the last row.
class RowEncoder {
 public:
  virtual ~RowEncoder() = default;
  // Appends the row whose row line is prefix + rest, line break and all. Rows
  // in a run mostly share their prefix: an encoder may keep its spelling.
  virtual void appendRow(std::string_view prefix, std::string_view rest, std::string& out) = 0;
  // The line end of a row of plain cells (in the row form of table files,
  // bare or texts between double quotes, none empty, no single quote nor
  // escape) when the spelling writes such a row as its row line itself, which
  // the engine then does; else empty.
  virtual std::string_view plainEol() const { return {}; }
  // Where the format spells rows piece by piece (ResultFormat::piecewise):
  // appends the spelling of `piece` of a row line: the row's first cells
  // (`first`), one at least, or cells after others, the piece then opening
  // with the comma between them (an empty piece: no cells).
  virtual void appendPiece(std::string_view piece, bool first, std::string& out) {
    static_cast<void>(piece), static_cast<void>(first), static_cast<void>(out);
  }
  // Where the format spells rows piece by piece: what ends a row.
  virtual std::string_view rowEnd() const { return {}; }
};

class ResultFormat {
 public:
  virtual ~ResultFormat() = default;
  // Writes what comes before the rows; `columns` holds the result's names and types.
  virtual void writeHeader(Writer& out, const tabla& columns) const = 0;
  // A fresh encoder for the rows under that header, for one thread: asked for
  // once the header is written.
  virtual std::unique_ptr<RowEncoder> encoder() const = 0;
  // Whether a row's spelling is its pieces' spellings one after another,
  // each the same in every row and at every column but the first (CSV,
  // TSV): a piece of many rows may then be spelt once, and a row written as
  // its pieces' spellings and the encoder's rowEnd().
  virtual bool piecewise() const { return false; }
};

}  // namespace natjoin
