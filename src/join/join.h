// The natural join of two tables on their columns of equal name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "table/tabla.h"

namespace natjoin {

// A's columns, then those of B's columns that are not paired with one of A's;
// A's rows in order, each followed in turn by every matching row of B, in B's order.
// Rows match when they agree on every pair of equally named columns; a row that
// has no cell at a paired position matches nothing.
tabla hozzaad(const tabla& a, const tabla& b);

namespace detail {

// The pairs of equally named columns: A's position pa[k] goes with B's pb[k],
// ordered by A's position, then B's; a repeated name pairs every occurrence.
struct ColumnPairs {
  std::vector<std::size_t> pa;
  std::vector<std::size_t> pb;
};
ColumnPairs pairColumns(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b);

// B's rows grouped by their cells at the key positions, each group in B's order,
// so that a probe costs one hash lookup instead of a pass over B.
class Index {
 public:
  // With `tails`, also renders each row's cells outside the key, as ",c,c", for
  // a writer that appends them to the row they join.
  Index(const tabla& b, std::vector<std::size_t> key, bool tails);

  // The rows of B whose key equals `probe`'s cells at `positions`; none when a
  // position lies past the end of `probe`.
  std::span<const std::size_t> find(Row probe, std::span<const std::size_t> positions) const;

  const tabla& table() const { return b_; }
  const std::vector<std::size_t>& key() const { return key_; }
  // Whether B's column position c is part of the key.
  bool inKey(std::size_t c) const { return c < inKey_.size() && inKey_[c]; }
  // Appends row r's cells outside the key, extra cells past B's columns included.
  void appendRest(std::size_t r, std::vector<std::string_view>& out) const;
  std::string_view tail(std::size_t r) const {
    return std::string_view(tails_).substr(tailEnd_[r], tailEnd_[r + 1] - tailEnd_[r]);
  }

 private:
  struct Slot {
    std::uint64_t hash;
    std::size_t group;  // 0 for an empty slot, else group number + 1
  };
  const tabla& b_;
  std::vector<std::size_t> key_;
  std::vector<char> inKey_;
  std::vector<Slot> slots_;
  std::vector<std::size_t> groupFirst_;  // a row of each group, to compare keys with
  std::vector<std::size_t> groupStart_;  // group g's rows are members_[start[g], start[g+1])
  std::vector<std::size_t> members_;
  std::string tails_;
  std::vector<std::size_t> tailEnd_;
};

// Appends to `columns` B's columns outside the index's key, with their types.
void appendColumns(tabla& columns, const Index& index);

}  // namespace detail
}  // namespace natjoin
