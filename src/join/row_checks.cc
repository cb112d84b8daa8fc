/*
 * Hands the diagnostics each warning check() finds due as a callable that builds its notice,
 * placed at the line's offset.
 */
#include "join/row_checks.h"

namespace natjoin {

void RowChecks::cellCount(std::string_view line, std::size_t cells) {
  warnings_->warn(group_, offset(line), [&] {
    return notice::CellCount{noticeText(name_), cells, columns_};
  });
}

void RowChecks::openQuote(std::string_view line) {
  warnings_->warn(group_, offset(line), [&] { return notice::OpenQuote{noticeText(name_)}; });
}

void RowChecks::tab(std::string_view line, std::span<const std::string_view> cells) {
  warnings_->warn(group_, offset(line), [&] {
    std::string_view shown;
    // The first cell with a tab at its ends is shown for the whole row, which warns once.
    for (std::string_view c : cells)
      if (hasTabAtEnds(c)) {
        shown = c;
        break;
      }
    return notice::Tab{noticeText(name_), noticeText(shown)};
  });
}

}  // namespace natjoin
