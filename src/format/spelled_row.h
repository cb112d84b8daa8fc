// What every result spelling shares: the engine's row form read back into cell
// texts, the spelling of a row's shared prefix kept from row to row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/result_formats.h"
#include "table/result_format.h"

namespace natjoin::format::detail {

class SpelledRow : public RowEncoder {
 public:
  explicit SpelledRow(CellSpelling cells) : cells_(cells) {}
  void appendRow(std::string_view prefix, std::string_view rest, std::string& out) final;

 protected:
  // Appends what opens a row.
  virtual void open(std::string& out) { static_cast<void>(out); }
  // Appends the cell of column `column` (counted from 0), whose text is `text`.
  virtual void cell(std::size_t column, std::string_view text, std::string& out) = 0;
  // Appends the missing cell of column `column` (an empty field of the row
  // form, not an empty text): as an empty text unless the spelling has its own.
  virtual void missing(std::size_t column, std::string& out) { cell(column, {}, out); }
  // Appends what closes a row, the line break among it.
  virtual void close(std::string& out) = 0;

 private:
  // Appends the cells of a row-form piece, the first one of column `column`;
  // returns the column after them. `separated`: a comma came before the piece,
  // so an empty piece is one empty field.
  std::size_t appendCells(std::string_view piece, std::size_t column, std::string& out,
                          bool separated = false);

  CellSpelling cells_;
  std::vector<std::string_view> scanned_;
  std::string text_;    // a cell's text once unescaped
  std::string prefix_;  // the last row's prefix, in the row form
  std::string spelledPrefix_;
  std::size_t prefixColumns_ = 0;
  bool havePrefix_ = false;
};

}  // namespace natjoin::format::detail
