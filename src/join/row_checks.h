// The warnings a row line can raise, checked as the row is read for the join.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "diag/diagnostics.h"
#include "input/scanner.h"

namespace natjoin {

class RowChecks {
 public:
  // Rows of the table `name` (`columns` columns) whose warnings go to
  // `warnings` under `group`; none when `warnings` is null. Offsets are taken
  // from `input`, which holds every line checked.
  RowChecks(std::string_view input, std::string_view name, std::size_t columns,
            Diagnostics* warnings, std::size_t group)
      : RowChecks(input.data(), 0, name, columns, warnings, group) {}
  // The same for lines of a text whose byte `origin` stands at offset `base`.
  RowChecks(const char* origin, std::size_t base, std::string_view name, std::size_t columns,
            Diagnostics* warnings, std::size_t group)
      : origin_(origin),
        base_(base),
        name_(name),
        columns_(columns),
        warnings_(warnings),
        group_(group) {}

  // A row's cell count, unclosed quote and tabs at a cell's ends. Cheap when
  // the row is sound: a compare and two flags.
  void check(std::string_view line, std::span<const std::string_view> cells, const RowScan& scan) {
    if (!warnings_) return;
    if (cells.size() != columns_) cellCount(line, cells.size());
    if (scan.openQuote) openQuote(line);
    if (scan.tab) tab(line, cells);
  }

 private:
  void cellCount(std::string_view line, std::size_t cells);
  void openQuote(std::string_view line);
  void tab(std::string_view line, std::span<const std::string_view> cells);
  std::size_t offset(std::string_view line) const { return base_ + (line.data() - origin_); }

  const char* origin_;
  std::size_t base_;
  std::string_view name_;
  std::size_t columns_;
  Diagnostics* warnings_;
  std::size_t group_;
};

}  // namespace natjoin
