// The natural join of two tables on their columns of equal name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "huge_pages.h"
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
// so that a probe costs one hash lookup instead of a pass over B. Each group is
// one record in a single buffer: its key, then per row the row's number and its
// cells outside the key as written after a row line (",c,c" and a line feed), so
// a probe and the rows it yields touch a few adjacent cache lines.
class Index {
 public:
  Index(const tabla& b, std::vector<std::size_t> key);

  // The rows of one group, in B's order.
  class Matches {
   public:
    bool empty() const { return left_ == 0; }
    // Takes the next row: its number, and its tail ",c,c" followed in memory by
    // a line feed, so tail.data()[tail.size()] == '\n'.
    std::size_t next(std::string_view& tail) {
      std::uint64_t row, size;
      std::memcpy(&row, at_, 8);
      std::memcpy(&size, at_ + 8, 8);
      tail = std::string_view(at_ + 16, size);
      at_ += 16 + size + 1;
      --left_;
      return row;
    }

   private:
    friend class Index;
    const char* at_ = nullptr;
    std::size_t left_ = 0;
  };

  // The rows of B whose key equals `probe`'s cells at `positions`; none when a
  // position lies past the end of `probe`.
  Matches find(Row probe, std::span<const std::size_t> positions) const {
    return find(probe, positions, hash(probe, positions));
  }
  // The same, with the probe's hash(probe, positions) computed before.
  Matches find(Row probe, std::span<const std::size_t> positions, std::uint64_t hash) const;

  // A probe's hash, and hints that bring its slot, then the record the slot
  // names, into the cache; find() is then served from there. The record hint
  // expects the slot to be cached already: it reads it.
  std::uint64_t hash(Row probe, std::span<const std::size_t> positions) const;
  void prefetchSlot(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }
  void prefetchRecord(std::uint64_t hash) const;

  const tabla& table() const { return b_; }
  // Whether B's column position c is part of the key.
  bool inKey(std::size_t c) const { return c < inKey_.size() && inKey_[c]; }
  // Appends row r's cells outside the key, extra cells past B's columns included.
  void appendRest(std::size_t r, std::vector<std::string_view>& out) const;

 private:
  // The next record from slot `s` on whose slot carries h's tag, moving `s`
  // past it; null at the first empty slot. Tags can collide: compare the key.
  const char* nextRecord(std::uint64_t h, std::size_t& s) const;

  const tabla& b_;
  std::vector<std::size_t> key_;
  std::vector<char> inKey_;
  // Open addressing: each slot holds the hash's top bits above the record's
  // offset + 1 (0 for an empty slot), so a probe reads 8 bytes per slot.
  std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>> slots_;
  // Per group: u64 row count, per key position u64 length and the cell's bytes,
  // then per row u64 row number, u64 tail length, the tail and '\n'.
  std::vector<char, HugePageAllocator<char>> records_;
};

// Appends to `columns` B's columns outside the index's key, with their types.
void appendColumns(tabla& columns, const Index& index);

}  // namespace detail
}  // namespace natjoin
