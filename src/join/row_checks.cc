#include "join/row_checks.h"

#include <string>

namespace natjoin {

namespace {

// A notice keeps this much of a cell or name: the driver shows far less, and a
// cell of a gigabyte must not be copied whole.
constexpr std::size_t kShown = 1024;

}  // namespace

void RowChecks::cellCount(std::string_view line, std::size_t cells) {
  if (!warnings_->wants(Warning::kCellCount, group_)) return;
  warnings_->add(Notice{
      Warning::kCellCount,
      offset(line),
      {std::string(name_.substr(0, kShown)), std::to_string(cells), std::to_string(columns_)}});
}

void RowChecks::openQuote(std::string_view line) {
  if (!warnings_->wants(Warning::kOpenQuote, group_)) return;
  warnings_->add(Notice{Warning::kOpenQuote, offset(line), {std::string(name_.substr(0, kShown))}});
}

void RowChecks::tab(std::string_view line, std::span<const std::string_view> cells) {
  if (!warnings_->wants(Warning::kTab, group_)) return;
  std::string_view shown;
  for (std::string_view c : cells)
    if (!c.empty() && (c.front() == '\t' || c.back() == '\t')) {
      shown = c;
      break;
    }
  warnings_->add(
      Notice{Warning::kTab,
             offset(line),
             {std::string(name_.substr(0, kShown)), std::string(shown.substr(0, kShown))}});
}

}  // namespace natjoin
