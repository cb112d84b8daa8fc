// A result's column names as every format writes them: made unique, since a
// query may repeat a name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "table/tabla.h"

namespace natjoin {

// A result's column names with a repeated one made unique: the second "a"
// is "a_2" (or the next number no column has), so no reader loses a column.
// A few bytes a column beyond the names themselves, which stay where they are.
class UniqueNames {
 public:
  explicit UniqueNames(const tabla& columns);
  std::size_t size() const { return names_.size(); }
  std::string_view operator[](std::size_t i) const {
    if (const auto it = renamed_.find(i); it != renamed_.end()) return it->second;
    return names_[i];
  }

 private:
  const std::vector<std::string_view>& names_;
  std::unordered_map<std::size_t, std::string> renamed_;  // by column: its new name
};

}  // namespace natjoin
