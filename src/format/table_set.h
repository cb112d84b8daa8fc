// Tables read from table files, put together as the engine's input: the query
// names them in the order they were added.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diag/diagnostics.h"
#include "format/table_file.h"
#include "format/table_stream.h"
#include "input/reader.h"

namespace natjoin::format {

class TableSet {
 public:
  TableSet();
  // Reads the table file `file` (its bytes) as one more table, named `name`
  // (made unique with "_2", "_3", ... when an earlier table has it). Its
  // warnings go to `diagnostics` when it is given. A large file is read on up
  // to `threads` threads, in stretches of `stretchBytes` or more.
  void add(std::string_view name, std::string_view file, const Dialect& dialect,
           Diagnostics* diagnostics, unsigned threads = 1,
           std::size_t stretchBytes = kStretchBytes);

  // Reads only the header of the table file that `stream` reads, as one more
  // table whose rows the stream hands on as the join asks (the first table of
  // the query, which is named once): its body is empty and its rows unknown.
  // Warnings about its rows are placed by the offsets the stream settles.
  // At most one table of a set is streamed.
  void addStream(std::string_view name, TableStream& stream, const Dialect& dialect,
                 Diagnostics* diagnostics, unsigned threads = 1);

  // The rows of every table, in the row form, once input() has put them
  // together; warnings' offsets point into it.
  std::string_view text() const { return std::string_view(text_.get(), text_ ? size_ : 0); }
  // The tables and their query. Views point into this set: call once every
  // table is added (once), and keep the set while the input is used.
  const Input& input(unsigned threads = 1);

  // Where a warning's offset lies: the table (in the order added) and its
  // file's line, or kQuery for the query's own. `offsets` must be sorted; one
  // pass over the rows.
  static constexpr std::size_t kQuery = ~std::size_t{0};
  struct Place {
    std::size_t table;
    std::size_t line;
  };
  std::vector<Place> places(const std::vector<std::size_t>& offsets) const;

  std::size_t size() const { return tables_.size(); }
  std::string_view name(std::size_t table) const { return tables_[table].name; }

 private:
  struct Table {
    std::string name;
    bool streamed = false;
    TableRead read;
    std::size_t offset;  // its mark line in text_: its group and the header's place
    std::size_t bodyBegin, bodyEnd;
    // Its column names, one after another in one text rather than a string
    // each: a header may name a million columns.
    std::string namesText;
    std::vector<std::string_view> names;
  };
  // A name no earlier table has: `name`, else the first free of "name_2",
  // "name_3", ... (a file may itself be named "orders_2"). Amortised constant time.
  std::string uniqueName(std::string_view name);
  // Moves the names read into the table's one text of names.
  static void keepNames(Table& table);

  std::unordered_set<std::string> taken_;  // every table's name so far
  // For a name already taken, the suffix to try next: those below it are taken.
  std::unordered_map<std::string, std::size_t> nextSuffix_;
  std::vector<std::string> pieces_;  // the text to be, until input()
  std::size_t size_ = 0;
  std::unique_ptr<char[]> text_;
  // The streamed table's offsets are kStreamed + its file's line: past any text.
  static constexpr std::size_t kStreamed = std::size_t{1} << 61;
  std::size_t streamedTable_ = kQuery;
  std::deque<Table> tables_;
  Input input_;
};

}  // namespace natjoin::format
