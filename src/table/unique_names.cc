#include "table/unique_names.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_set>

namespace natjoin {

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

}  // namespace natjoin
