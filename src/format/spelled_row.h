// What every result spelling shares: the engine's row form read back into cell
// texts, the spelling of a row's shared prefix kept from row to row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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
  void appendPiece(std::string_view piece, bool first, std::string& out) final;

 protected:
  // Lets whole pieces be spelt at once where a spelling is the row form's
  // cells as they stand: each cell's text, bare or unquoted, after
  // `separator` (but the first), unless it is empty, begins or ends with a
  // space, or holds the separator or one of the `slow` bytes; a piece with
  // such a cell goes cell by cell. Most rows of most tables are spelt so, in
  // one pass over their bytes.
  // `quote`, if not 0, is what a text that holds the separator but no slow
  // byte is spelt between, as it stands otherwise.
  void spellPlainCells(char separator, std::array<char, 4> slow, char quote = 0) {
    PlainBytes& b = plainBytes_;
    b.separator = separator;
    b.quote = quote;
    std::array<bool, 256> text{};
    for (char c : slow) text[static_cast<unsigned char>(c)] = true;
    text[static_cast<unsigned char>(separator)] = true;
    std::array<bool, 256> bare = text;
    // A text ends at its quote, a bare cell at a comma.
    text['\''] = true;
    bare[','] = true;
    b.text = Stops(text);
    b.bare = Stops(bare);
    text['"'] = true;  // a text between double quotes ends at one
    b.doubleText = Stops(text);
    plain_ = true;
    turns_ = cells_ == CellSpelling::kEscaped && separator == ',' && quote == '"';
  }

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

  // A piece of bare cells, none empty, appended as it stands where fields
  // are split by commas: the column after them, or none with `out` as it was.
  std::optional<std::size_t> appendBarePiece(std::string_view piece, std::size_t column,
                                             std::string& out) const;

  // The cells of `piece` spelt at once, as spellPlainCells() allows; the
  // column after them, or none with `out` left as it was.
  std::optional<std::size_t> appendPlainCells(std::string_view piece, std::size_t column,
                                              std::string& out) const;

  // The cells of `piece` in the escaped row form of table files, which their
  // readers write one way only: a text between quotes holds no quote, a bare
  // cell no comma nor space at its ends, an empty field is a missing cell.
  // Cells spellPlainCells() allows are copied, each other one is spelt alone.
  // The column after them, or none with `out` left as it was.
  std::optional<std::size_t> appendEscapedCells(std::string_view piece, std::size_t column,
                                                std::string& out);

  // Appends the cells of `piece`, the first one of column `column`, where
  // CSV split by commas spells each as that escaped row form does but for
  // its quotes: no quote inside a text, no escape, no missing or empty first
  // cell, each text between single or double quotes. A text CSV quotes too
  // (it holds a comma or a space at an end) keeps its quotes, as double ones;
  // another one drops them. The row form of table files quotes only the
  // first kind (and the empty text) but on a CSV line kept as it stands, so
  // most pieces are copied whole, their single quotes turned. Whether it did,
  // `out` as it was if not.
  bool appendTurnedQuotes(std::string_view piece, std::size_t column, std::string& out) const;
  // appendTurnedQuotes() for the rest of `piece` from `p`, a text's opening
  // quote on, where a text CSV leaves bare has its quotes dropped: copied in
  // runs. Whether it did; `out` holds the bytes before `p` spelt.
  static bool appendQuotesDropped(std::string_view piece, const char* p, std::string& out);
  // appendTurnedQuotes() where the spelling allows it and it mostly does: a
  // CSV spelling, whose cells depend on their column only by whether it is 0.
  bool turnQuotes(std::string_view piece, std::size_t column, std::string& out);

  // Where a copy stopped, in what it read and in what it wrote.
  struct Copied {
    const char* read;
    char* written;
  };

  // The bytes that stop a copy of a cell's bytes: a table, and for the
  // escaped row form, which holds no raw line feed, CR nor tab, the others
  // (up to four) looked for eight bytes a step.
  struct Stops {
    Stops() = default;
    explicit Stops(const std::array<bool, 256>& stops);
    // Copies [p, end) of the escaped row form to `w` up to its first stop:
    // where it stopped, in both. `w` has room for `end - p` bytes.
    Copied copy(const char* p, const char* end, char* w) const;

    std::array<bool, 256> byte{};
    std::array<std::uint64_t, 4> words{};  // each byte repeated
    bool wordwise = false;                 // there are at most four
  };

  // Copies a text cell of the escaped row form from `p` (past its opening
  // quote, `quote`) to `w` as spellPlainCells() allows, up to its closing
  // quote or the first byte it cannot copy: where it stopped, in both.
  Copied copyText(const char* p, const char* end, char* w, char quote) const;

  CellSpelling cells_;
  struct PlainBytes {
    char separator = ',';
    char quote = 0;
    Stops text, bare;  // what stops a text's bytes, and a bare cell's
    Stops doubleText;  // and a text's between double quotes
  };
  bool plain_ = false;
  PlainBytes plainBytes_;
  bool turns_ = false;  // appendTurnedQuotes() may be tried
  // The pieces it took and did not: a table whose texts it cannot turn stops trying.
  std::size_t turned_ = 0, notTurned_ = 0;
  std::vector<std::string_view> scanned_;
  std::string text_;    // a cell's text once unescaped
  std::string spelt_;   // a cell spelt alone
  std::string prefix_;  // the last row's prefix, in the row form
  std::string spelledPrefix_;
  std::size_t prefixColumns_ = 0;
  bool havePrefix_ = false;
};

}  // namespace natjoin::format::detail
