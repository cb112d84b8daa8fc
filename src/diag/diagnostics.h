// What the reader and the join notice about an input: warnings that point at a
// line, and the counts of each join step for --explain. The core only collects;
// the driver words the lines and prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace natjoin {

enum class Warning : std::uint8_t {
  kUnknownTable,    // a query name that matches no table
  kDuplicateTable,  // a table whose name was used before, skipped
  kBadHeader,       // a line that opened a table but lacks "(" or ")"
  kNoSharedColumn,  // a join step whose sides share no column
  kCellCount,       // a row with more or fewer cells than its table has columns
  kOpenQuote,       // a text cell whose closing quote is missing
  kTab,             // a cell that begins or ends with a tab
  // Table files (CSV, TSV):
  kStrayQuote,          // a quote inside a field that neither opens nor closes it
  kUnclosedQuote,       // a quoted field that never closes
  kEmptyColumnName,     // a header field that is empty
  kRepeatedColumnName,  // a header that names a column twice
  kEmptyFile,           // a table file with no header
  kInvalidUtf8,         // a table file whose bytes are not all UTF-8
};
inline constexpr std::size_t kWarningKinds = 13;

// One warning: its kind, the byte offset in the input of the line it is about,
// and what the driver needs to word it, as the input holds it (the driver
// escapes and shortens names and cells before they reach a terminal). args[0]
// is the table the warning is about. Per kind:
//   kUnknownTable    {name, suggestion or ""}
//   kDuplicateTable  {name, rows}, `related`: offset of the first table's header line
//   kBadHeader       {line, row lines it took, table before it}
//   kNoSharedColumn  {right table, its rows, left table or "" for the result
//                     so far, its rows or "" where not known}
//   kCellCount       {table, cells, columns}
//   kOpenQuote       {table}
//   kTab             {table, cell}
//   kStrayQuote      {table}
//   kUnclosedQuote   {table, the line where it opened}
//   kEmptyColumnName {table, the column's number from 1}
//   kRepeatedColumnName {table, name}
//   kEmptyFile, kInvalidUtf8 {table}
struct Notice {
  Warning kind;
  std::size_t offset;
  std::vector<std::string> args;
  std::size_t related = 0;
};

// The warnings of one kind about one table beyond the first kCap are counted,
// not kept. `group` names the table: any number unique to it (its header's offset).
class Diagnostics {
 public:
  static constexpr std::size_t kCap = 10;

  // Whether a warning of this kind and group would be kept; counts it either way.
  // Call add() right after a true answer. Keeps the hot path free of strings.
  bool wants(Warning kind, std::size_t group);
  void add(Notice notice);
  void warn(std::size_t group, Notice notice) {
    if (wants(notice.kind, group)) add(std::move(notice));
  }

  // Takes in what another collector saw (a worker's). Each collector must have
  // met its warnings in increasing offset, so that the first kCap stay the first.
  void merge(Diagnostics&& other);

  // Everything kept, by offset, and per kind and group the number left out
  // (with the last one kept, to place and name the line that counts them).
  struct Dropped {
    Warning kind;
    std::size_t count;
    Notice last;
  };
  std::vector<Notice> notices() const;
  std::vector<Dropped> dropped() const;
  bool empty() const { return total_ == 0; }
  std::size_t total() const { return total_; }

 private:
  struct Tally {
    Warning kind;
    std::size_t group;
    std::size_t seen = 0;
    std::vector<Notice> kept;
  };
  Tally& tally(Warning kind, std::size_t group);
  // One per kind and table that warned, in the order met. Nothing is allocated
  // until a warning comes: a run may make a collector per table.
  std::vector<std::unique_ptr<Tally>> tallies_;
  std::unordered_map<std::uint64_t, Tally*> byKey_;
  Tally* last_ = nullptr;  // the one wants() found, for add()
  std::size_t total_ = 0;
};

// One step of the evaluation, for --explain: the left side (the first table, or
// the result so far), the table joined to it, the columns they join on, and rows.
struct JoinStep {
  std::string_view left;  // the first table's name; empty for "the result so far"
  std::string_view right;
  std::vector<std::string_view> columns;  // the shared column names, in the result's order
  std::uint64_t leftRows = 0;
  std::uint64_t rightRows = 0;
  std::uint64_t rows = 0;  // rows the step gave
};

// Everything a run reports besides its output.
struct Report {
  Diagnostics diagnostics;
  std::string_view firstTable;  // the first named table, empty when none matched
  std::uint64_t firstRows = 0;
  std::vector<JoinStep> steps;
};

}  // namespace natjoin
