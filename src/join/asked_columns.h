// The columns a run names itself: those renamed before the join, those every
// step meets on, and those the result keeps, each resolved once the tables are read.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "input/reader.h"
#include "join/settings.h"
#include "table/result_format.h"
#include "table/tabla.h"

namespace natjoin {

// Per renamed table, its column names with the renames applied.
class Renames {
 public:
  // Resolves `renames`, in order, against the tables of `input`; at an unknown
  // table or column, `error` says which and what near name there is.
  Renames(const Input& input, std::span<const ColumnRename> renames,
          std::optional<UnknownName>& error);
  // The names of `table`, whose own names are `names`, once renamed.
  std::span<const std::string_view> of(const TableText& table,
                                       std::span<const std::string_view> names) const {
    if (byTable_.empty()) return names;
    const auto it = byTable_.find(&table);
    return it == byTable_.end() ? names : std::span<const std::string_view>(it->second);
  }

 private:
  std::unordered_map<const TableText*, std::vector<std::string_view>> byTable_;
};

// The names every step meets on (--on), or none for every shared name.
class OnNames {
 public:
  explicit OnNames(std::span<const std::string> names) : names_(names.begin(), names.end()) {}
  bool holds(std::string_view name) const { return names_.count(name) != 0; }

 private:
  std::unordered_set<std::string_view> names_;
};

// The positions among the result's `columns` of the names in `select`, as the
// result's header names them (a repeated "a" is "a_2"); at an unknown one,
// `error` says which and what near name there is.
std::vector<std::size_t> selectColumns(const tabla& columns, std::span<const std::string> select,
                                       std::optional<UnknownName>& error);

// A result spelling that writes only the columns at `positions`, in their
// order, through `inner`, or in the row form when there is none; `bare`:
// the rule of the row form its rows come in.
class SelectedFormat : public ResultFormat {
 public:
  SelectedFormat(const tabla& columns, std::vector<std::size_t> positions,
                 const ResultFormat* inner, std::string_view eol, bool blankLine,
                 BareCells bare = BareCells::kNumbers);
  void writeHeader(Writer& out, const tabla& columns) const override;
  std::unique_ptr<RowEncoder> encoder() const override;

 private:
  std::vector<std::size_t> positions_;
  std::vector<std::string> names_;  // the selected columns' header names
  tabla selected_;                  // their names and types
  const ResultFormat* inner_;
  std::string_view eol_;
  bool blankLine_;
  BareCells bare_;
};

}  // namespace natjoin
