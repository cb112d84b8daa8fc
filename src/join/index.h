// A table's rows grouped by their key cells, for the probes of one join step.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debug_assert.h"
#include "diag/diagnostics.h"
#include "input/scanner.h"
#include "join/key.h"
#include "table/bare.h"
#include "table/result_format.h"

namespace natjoin {

// What a join step appends of one matching row, and the cells of it that later
// steps probe with, all in the index's own memory so that no step goes back
// to the table or the input for them.
class Record {
 public:
  Record() = default;
  // The row's cells outside the key as a result line writes them: ",c,'c'".
  std::string_view tail() const { return std::string_view(tailAt(), size() & kSizeMask); }
  // A row whose cells do not number its table's columns: later positions shift,
  // so its cells are read back from the tail and `cell` is not available.
  bool irregular() const { return size() & kIrregular; }
  // Its tail is plain cells (see RowEncoder::plainEol), in the row form of table files.
  bool plain() const { return (size() >> 30) & 1; }
  // The record of no row, whose every cell is missing (a left row kept
  // unmatched): its tail holds an empty field per cell, and later probes read
  // its cells as kMissingCell.
  bool missing() const { return missing_; }
  // The tail as the run's piecewise spelling writes it after other cells: a
  // plain one is its own; another is kept only by an index built with that spelling.
  std::string_view spelledTail() const {
    if (plain()) return tail();
    const char* at = tailAt() + (size() & kSizeMask);
    std::uint32_t n;
    std::memcpy(&n, at, 4);
    return std::string_view(at + 4, n);
  }
  // The k-th kept cell (see Index).
  std::string_view cell(std::size_t k) const {
    NATJOIN_ASSERT(!irregular() && k < keep_);
    std::uint32_t ref[2];
    std::memcpy(ref, at_ + 4 + 8 * k, 8);
    NATJOIN_ASSERT(std::size_t{ref[0]} + ref[1] <= (size() & kSizeMask));
    return std::string_view(tailAt() + ref[0], ref[1]);
  }

 private:
  friend class Index;
  Record(const char* at, std::uint32_t keep, bool missing = false)
      : at_(at), keep_(keep), missing_(missing) {}
  static constexpr std::uint32_t kSizeMask = 0x3fffffff;
  static constexpr std::uint32_t kPlain = std::uint32_t{1} << 30;
  static constexpr std::uint32_t kIrregular = std::uint32_t{1} << 31;
  std::uint32_t size() const {
    std::uint32_t s;
    std::memcpy(&s, at_, 4);
    return s;
  }
  const char* tailAt() const { return at_ + 4 + (irregular() ? 0 : 8 * std::size_t{keep_}); }
  const char* at_ = nullptr;
  std::uint32_t keep_ = 0;
  bool missing_ = false;
};

// The cell a missing one is probed with: a text no row's cell holds (rows are
// lines), so that it matches no key, as SQL's NULL matches nothing.
inline constexpr std::string_view kMissingCell{"\n", 1};

// Whether cells of a table file's row form, as a result line writes them (so
// none empty: an empty text is ''), are plain cells, which a spelling that
// takes them writes as they stand (RowEncoder::plainEol). Their double quotes
// are all around texts CSV quotes so: no single quote nor backslash is all a
// look needs.
inline bool plainCells(std::string_view written) {
  return holdsNoneOf(written.data(), written.data() + written.size(), '\'', '\\', '\\');
}

class Index {
 public:
  // Indexes the row lines of `body`, a table `name` of `columns` columns and
  // about `rows` row lines, on the right side of `key`. A row that lacks a key
  // position or breaks one of the key's equalities matches nothing and is left
  // out. Records keep the cells at the positions `keep` (outside the key) for
  // later probes. Warnings about rows go to `warnings` (under `group`) when it
  // is given. A large table is indexed on up to `threads` threads, in parts
  // by hash, each part on its own. Tails spell cells as `bare` says; with
  // `markPlain`, records whose tails are plain cells say so (Record::plain).
  // With `spelling`, a piecewise format, each record keeps its tail as that
  // format spells it too (Record::spelledTail), spelt once for every row it joins.
  Index(std::string_view input, std::string_view name, std::string_view body, std::size_t rows,
        std::size_t columns, const IndexKey& key, const std::vector<std::size_t>& keep,
        Diagnostics* warnings, std::size_t group, unsigned threads = 1,
        BareCells bare = BareCells::kNumbers, bool markPlain = false,
        const ResultFormat* spelling = nullptr);

  // The records of one group, in the table's order.
  class Matches {
   public:
    bool empty() const { return left_ == 0; }
    Record next() { return keep_ & kSpelt ? next<true>() : next<false>(); }
    // The same where the caller knows whether the index keeps spelt tails:
    // no test a match. Out of line, as it was before spelt tails: inlined
    // into the joiner's probe loop it cost natjoin's own runs more.
    template <bool kSpeltTails>
    [[gnu::noinline]] Record next() {
      NATJOIN_ASSERT(kSpeltTails == ((keep_ & kSpelt) != 0));
      const std::uint32_t keep = kSpeltTails ? keep_ & ~kSpelt : keep_;
      Record r(at_, keep);
      const std::uint32_t size = r.size();
      at_ += 4 + (r.irregular() ? 0 : 8 * std::size_t{keep}) + (size & Record::kSizeMask);
      if constexpr (kSpeltTails) {
        if (!r.plain()) {
          std::uint32_t spelt;
          std::memcpy(&spelt, at_, 4);
          at_ += 4 + std::size_t{spelt};
        }
      }
      --left_;
      return r;
    }

   private:
    friend class Index;
    // Three words, returned in registers: whether records end with their
    // spelt tails is the top bit of keep_.
    static constexpr std::uint32_t kSpelt = std::uint32_t{1} << 31;
    const char* at_ = nullptr;
    std::uint32_t left_ = 0;
    std::uint32_t keep_ = 0;
  };

  // The rows whose key cells equal `cells` (one per key entry), whose hash is
  // hashCells(cells).
  Matches find(std::span<const std::string_view> cells, std::uint64_t hash) const;
  // Hints that bring a probe's slot, then the group the slot names, into the
  // cache. The group hint reads the slot: give the slot hint well before.
  void prefetchSlot(std::uint64_t hash) const {
    const Part& part = partOf(hash);
    __builtin_prefetch(&part.slots[hash & (part.slots.size() - 1)]);
  }
  void prefetchGroup(std::uint64_t hash) const;

  std::size_t rows() const { return rows_; }
  // Whether records keep their tails spelt (Record::spelledTail).
  bool spelt() const { return spelled_; }

  // The record that stands for no row of this table: every cell it adds missing.
  Record missingRecord() const { return Record(missing_.data(), keep_, true); }

  // Makes findMarking() remember the groups it finds, for matched(): a bit
  // per slot, set by any thread.
  void keepMatched();
  // find(), and the group found marked as matched (keepMatched() first).
  Matches findMarking(std::span<const std::string_view> cells, std::uint64_t hash) const;
  // Whether findMarking() found the group of the key `cells` (hash `hash`).
  bool matched(std::span<const std::string_view> cells, std::uint64_t hash) const;

 private:
  struct FreeBytes {
    void operator()(char* p) const { std::free(p); }
  };
  // Open addressing: each slot holds the hash's top bits above the group's
  // offset + 1 (0 for an empty slot), so a probe reads 8 bytes per slot.
  // Per group: u32 row count, per key cell u32 length and its bytes, then per
  // row a record: u32 tail size (top bit: irregular; the next: plain), per kept cell u32 offset
  // and u32 length within the tail (regular rows only), the tail; with a
  // spelling, u32 size and bytes of the tail spelt, unless the tail is plain.
  // Small pages, as the allocator gives them: huge ones asked for with
  // madvise cost more to touch first than their fewer TLB misses saved, even
  // for an index of 4M rows probed 4M times (a virtual machine clears one of
  // 2 MiB at 0.1-0.6 GB/s, small ones at 1.2-1.6 GB/s).
  struct Part {
    std::vector<std::uint64_t> slots;
    // From malloc, and not cleared first: every byte is written as the
    // groups are laid out.
    std::unique_ptr<char[], FreeBytes> groups;
    std::unique_ptr<std::atomic<std::uint64_t>[]> matched;  // per slot a bit, with keepMatched()
  };
  // The group of `cells` and its slot, or null.
  const char* groupOf(std::span<const std::string_view> cells, std::uint64_t hash,
                      std::size_t& slot) const;
  class Builder;
  // Bits of the hash that choose the part: above those a part's slots use.
  static constexpr int kPartShift = 34;
  const Part& partOf(std::uint64_t hash) const {
    return partMask_ == 0 ? one_ : many_[(hash >> kPartShift) & partMask_];
  }
  static const char* nextGroup(const Part& part, std::uint64_t hash, std::size_t& slot);

  // A query may name many small tables: an index takes few words besides its parts.
  std::uint32_t keep_ = 0;  // kept cells per record
  bool spelled_ = false;    // records keep their spelt tails
  std::size_t rows_ = 0;    // row lines of the table, matching or not
  Part one_;                // the one part of a table indexed whole
  std::unique_ptr<Part[]> many_;
  std::size_t partMask_ = 0;
  std::string missing_;  // missingRecord()'s bytes
};

}  // namespace natjoin
