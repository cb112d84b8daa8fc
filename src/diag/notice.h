// The kinds of warning natjoin gives and what each one holds. The core fills
// them in as the input holds it; the driver (io/report) words, escapes and
// shortens them.
//
// A new kind: its enumerator in Warning; a struct of its parts below, with
// `kKind` naming it, texts cut by noticeText(), counts as numbers, and the
// offset of another line of the input it names as `related` (its line reaches
// the wording; a parser that counts lines itself keeps the number instead);
// the struct in Parts at the enumerator's place; its text in messages.h; and in
// io/report.cc an overload of text() that words it and one of countedFor()
// that says what its left-out count is for (a kind without them does not
// compile). The core raises it with Diagnostics::warn(group, offset, parts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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
  kStrayQuote,           // a quote inside a field that neither opens nor closes it
  kUnclosedQuote,        // a quoted field that never closes
  kEmptyColumnName,      // a header field that is empty
  kRepeatedColumnName,   // a header that names a column twice
  kEmptyFile,            // a table file with no header
  kInvalidUtf8,          // a table file whose bytes are not all UTF-8
  kCarriageReturnLines,  // a table file whose lines end with CR alone (old Mac)
};

// A notice keeps this much of a name, line or cell: the driver shows far less,
// and a hostile line of a gigabyte must not be copied whole.
inline constexpr std::size_t kNoticeTextBytes = 1024;
inline std::string noticeText(std::string_view text) {
  return std::string(text.substr(0, kNoticeTextBytes));
}

namespace notice {

struct UnknownTable {
  static constexpr Warning kKind = Warning::kUnknownTable;
  std::string name;
  std::string suggestion;  // the closest table's name, or empty
  bool operator==(const UnknownTable&) const = default;
};

struct DuplicateTable {
  static constexpr Warning kKind = Warning::kDuplicateTable;
  std::string name;
  std::uint64_t rows = 0;   // the skipped table's row lines
  std::size_t related = 0;  // the offset of the first table's header line
  bool operator==(const DuplicateTable&) const = default;
};

struct BadHeader {
  static constexpr Warning kKind = Warning::kBadHeader;
  std::string line;
  std::uint64_t rowsTaken = 0;  // the row lines after it, which it took as its own
  std::string tableBefore;      // the last table with a column list, or empty
  bool operator==(const BadHeader&) const = default;
};

struct NoSharedColumn {
  static constexpr Warning kKind = Warning::kNoSharedColumn;
  std::string right;  // the table joined
  std::uint64_t rightRows = 0;
  std::string left;                       // the first table, or empty for the result so far
  std::optional<std::uint64_t> leftRows;  // where known: checking joins nothing
  // A column of each side whose names nearly agree (left, right), where one pair does.
  std::optional<std::pair<std::string, std::string>> near = std::nullopt;
  bool operator==(const NoSharedColumn&) const = default;
};

struct CellCount {
  static constexpr Warning kKind = Warning::kCellCount;
  std::string table;
  std::uint64_t cells = 0;
  std::uint64_t columns = 0;
  bool operator==(const CellCount&) const = default;
};

struct OpenQuote {
  static constexpr Warning kKind = Warning::kOpenQuote;
  std::string table;
  bool operator==(const OpenQuote&) const = default;
};

struct Tab {
  static constexpr Warning kKind = Warning::kTab;
  std::string table;
  std::string cell;  // the first that begins or ends with a tab
  bool operator==(const Tab&) const = default;
};

struct StrayQuote {
  static constexpr Warning kKind = Warning::kStrayQuote;
  std::string table;
  bool operator==(const StrayQuote&) const = default;
};

struct UnclosedQuote {
  static constexpr Warning kKind = Warning::kUnclosedQuote;
  std::string table;
  std::uint64_t openedLine = 0;  // the line of the file where the field opened, from 1
  bool operator==(const UnclosedQuote&) const = default;
};

struct EmptyColumnName {
  static constexpr Warning kKind = Warning::kEmptyColumnName;
  std::string table;
  std::uint64_t column = 0;  // the column's number, from 1
  bool operator==(const EmptyColumnName&) const = default;
};

struct RepeatedColumnName {
  static constexpr Warning kKind = Warning::kRepeatedColumnName;
  std::string table;
  std::string name;
  bool operator==(const RepeatedColumnName&) const = default;
};

struct EmptyFile {
  static constexpr Warning kKind = Warning::kEmptyFile;
  std::string table;
  bool operator==(const EmptyFile&) const = default;
};

struct InvalidUtf8 {
  static constexpr Warning kKind = Warning::kInvalidUtf8;
  std::string table;
  bool operator==(const InvalidUtf8&) const = default;
};

struct CarriageReturnLines {
  static constexpr Warning kKind = Warning::kCarriageReturnLines;
  std::string table;
  bool operator==(const CarriageReturnLines&) const = default;
};

// In the order of Warning: a notice's kind is the index of its parts.
using Parts = std::variant<UnknownTable, DuplicateTable, BadHeader, NoSharedColumn, CellCount,
                           OpenQuote, Tab, StrayQuote, UnclosedQuote, EmptyColumnName,
                           RepeatedColumnName, EmptyFile, InvalidUtf8, CarriageReturnLines>;

template <std::size_t... I>
constexpr bool inOrder(std::index_sequence<I...>) {
  return ((std::variant_alternative_t<I, Parts>::kKind == static_cast<Warning>(I)) && ...);
}
static_assert(inOrder(std::make_index_sequence<std::variant_size_v<Parts>>()),
              "Parts lists the kinds in the order of Warning");

}  // namespace notice

inline constexpr std::size_t kWarningKinds = std::variant_size_v<notice::Parts>;

// One warning: the byte offset in the input of the line it is about, and its parts.
struct Notice {
  std::size_t offset = 0;
  notice::Parts parts;

  Warning kind() const { return static_cast<Warning>(parts.index()); }
  // The offset of another line the warning names, where its kind has one (a
  // part named `related`).
  std::optional<std::size_t> related() const {
    return std::visit(
        [](const auto& p) -> std::optional<std::size_t> {
          if constexpr (requires { p.related; })
            return p.related;
          else
            return std::nullopt;
        },
        parts);
  }
  bool operator==(const Notice&) const = default;
};

}  // namespace natjoin
