#include "format/spelled_row.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_set>

#include "format/cell_escape.h"
#include "input/scanner.h"

namespace natjoin::format::detail {

UniqueNames::UniqueNames(const tabla& columns) : names_(columns.headers()) {
  // The columns sorted by name, first occurrences first: a repeat sits just
  // after its first, and a name is looked up by halving.
  std::vector<std::uint32_t> order(names_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return names_[x] < names_[y]; });
  auto taken = [&](std::string_view name) {
    const auto at =
        std::lower_bound(order.begin(), order.end(), name,
                         [&](std::uint32_t x, std::string_view n) { return names_[x] < n; });
    return at != order.end() && names_[*at] == name;
  };
  std::vector<std::uint32_t> repeats;
  for (std::size_t k = 1; k < order.size(); ++k)
    if (names_[order[k]] == names_[order[k - 1]]) repeats.push_back(order[k]);
  std::sort(repeats.begin(), repeats.end());
  // A new name is one no column has, nor an earlier new name, so a reader
  // tells every column apart.
  std::unordered_set<std::string> made;
  for (std::uint32_t c : repeats) {
    const std::string_view name = names_[c];
    std::string unique;
    for (std::size_t n = 2;; ++n) {
      unique = std::string(name) + "_" + std::to_string(n);
      if (!taken(unique) && !made.count(unique)) break;
    }
    made.insert(unique);
    renamed_.emplace(c, std::move(unique));
  }
}

std::size_t SpelledRow::appendCells(std::string_view piece, std::size_t column, std::string& out,
                                    bool separated) {
  scanned_.clear();
  readRowCells(piece, scanned_);
  // Only a missing cell is an empty field: an empty text is written ''. The
  // scan drops the field after a comma that ends the piece.
  const char* const end = piece.data() + piece.size();
  if ((piece.empty() && separated) || (!piece.empty() && piece.back() == ',')) {
    scanned_.emplace_back(end, 0);
  }
  auto missing = [&](std::string_view c) {
    return c.empty() && (c.data() == end || *c.data() == ',');
  };
  // Most pieces hold no escape at all: one look for the whole piece.
  if (cells_ != CellSpelling::kEscaped || !hasEscape(piece)) {
    for (std::string_view c : scanned_) {
      if (missing(c)) {
        this->missing(column++, out);
      } else {
        cell(column++, c, out);
      }
    }
    return column;
  }
  for (std::string_view c : scanned_) {
    if (missing(c)) {
      this->missing(column++, out);
    } else if (hasEscape(c)) {
      text_.clear();
      appendUnescaped(text_, c);
      cell(column++, text_, out);
    } else {
      cell(column++, c, out);
    }
  }
  return column;
}

void SpelledRow::appendRow(std::string_view prefix, std::string_view rest, std::string& out) {
  if (!havePrefix_ || prefix != prefix_) {
    prefix_.assign(prefix);
    spelledPrefix_.clear();
    open(spelledPrefix_);
    prefixColumns_ = appendCells(prefix_, 0, spelledPrefix_);
    havePrefix_ = true;
  }
  out += spelledPrefix_;
  // With a prefix, the rest opens with the comma between them.
  const bool separated = !prefix.empty() && !rest.empty() && rest.front() == ',';
  if (separated) rest.remove_prefix(1);
  appendCells(rest, prefixColumns_, out, separated);
  close(out);
}

}  // namespace natjoin::format::detail
