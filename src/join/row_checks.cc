#include "join/row_checks.h"

#include <string>

namespace natjoin {

void RowChecks::cellCount(std::string_view line, std::size_t cells) {
  if (!warnings_->wants(Warning::kCellCount, group_)) return;
  warnings_->add(Notice{Warning::kCellCount,
                        offset(line),
                        {std::string(name_), std::to_string(cells), std::to_string(columns_)}});
}

void RowChecks::openQuote(std::string_view line) {
  if (!warnings_->wants(Warning::kOpenQuote, group_)) return;
  warnings_->add(Notice{Warning::kOpenQuote, offset(line), {std::string(name_)}});
}

void RowChecks::tab(std::string_view line, std::span<const std::string_view> cells) {
  if (!warnings_->wants(Warning::kTab, group_)) return;
  std::string_view shown;
  for (std::string_view c : cells)
    if (!c.empty() && (c.front() == '\t' || c.back() == '\t')) {
      shown = c;
      break;
    }
  warnings_->add(Notice{Warning::kTab, offset(line), {std::string(name_), std::string(shown)}});
}

}  // namespace natjoin
