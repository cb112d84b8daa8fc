// What the reader and the join notice about an input: warnings that point at a
// line, and the counts of each join step for --explain. The core only collects;
// the driver words the lines and prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diag/notice.h"

namespace natjoin {

// The warnings of one kind about one table beyond the first kCap are counted,
// not kept. `group` names the table: any number unique to it (its header's offset).
class Diagnostics {
 public:
  static constexpr std::size_t kCap = 10;

  // Counts a warning about the line at `offset` and keeps it when it is among
  // the first kCap of its kind and group. `parts` is a notice's parts (say
  // notice::CellCount, or a notice::Parts of any kind), or a function that
  // makes them: called only when the warning is kept, which keeps the hot path
  // free of strings.
  template <class Parts>
  void warn(std::size_t group, std::size_t offset, Parts&& parts) {
    if constexpr (std::is_invocable_v<Parts&>) {
      using Made = std::remove_cvref_t<std::invoke_result_t<Parts&>>;
      if (Tally* t = counted(Made::kKind, group)) t->kept.push_back(Notice{offset, parts()});
    } else {
      if (Tally* t = counted(kindOf(parts), group))
        t->kept.push_back(Notice{offset, std::forward<Parts>(parts)});
    }
  }

  // Takes in what another collector saw (a worker's). Each collector must have
  // met its warnings in increasing offset, so that the first kCap stay the first.
  void merge(Diagnostics&& other);

  // Rewrites the kept offsets in [from, to): `place` gets them sorted and
  // rewrites each where it stands, keeping their order. For offsets into a
  // buffer about to be given up (a block of a streamed table's rows).
  void moveOffsets(std::size_t from, std::size_t to,
                   const std::function<void(std::span<std::size_t>)>& place);

  // Everything kept, by offset, and per kind and group the number left out
  // (with the last one kept, to place and name the line that counts them).
  struct Dropped {
    Warning kind;
    std::size_t count;
    Notice last;
    bool operator==(const Dropped&) const = default;
  };
  std::vector<Notice> notices() const;
  std::vector<Dropped> dropped() const;
  bool empty() const { return total_ == 0; }
  std::size_t total() const { return total_; }

 private:
  struct Tally {
    Warning kind;
    std::size_t group;
    std::size_t seen = 0;
    std::vector<Notice> kept;
  };
  template <class Part>
  static constexpr Warning kindOf(const Part&) {
    return std::remove_cvref_t<Part>::kKind;
  }
  static Warning kindOf(const notice::Parts& parts) { return static_cast<Warning>(parts.index()); }
  Tally& tally(Warning kind, std::size_t group);
  // Counts one warning; its tally when the warning is to be kept, else null.
  Tally* counted(Warning kind, std::size_t group);
  // One per kind and table that warned, in the order met. Nothing is allocated
  // until a warning comes: a run may make a collector per table.
  std::vector<std::unique_ptr<Tally>> tallies_;
  std::unordered_map<std::uint64_t, Tally*> byKey_;
  Tally* last_ = nullptr;  // the one found last: warnings come in runs
  std::size_t total_ = 0;
};

// One step of the evaluation, for --explain: the left side (the first table, or
// the result so far), the table joined to it, the columns they join on, and rows.
struct StepReport {
  std::string_view left;  // the first table's name; empty for "the result so far"
  std::string_view right;
  std::vector<std::string_view> columns;  // the shared column names, in the result's order
  std::uint64_t leftRows = 0;
  std::uint64_t rightRows = 0;
  std::uint64_t rows = 0;  // rows the step gave
  // For the first step that gave no rows: its left rows whose key would match
  // with cells compared ignoring letter case and surrounding spaces.
  std::uint64_t looseRows = 0;
};

// Everything a run reports besides its output.
struct Report {
  Diagnostics diagnostics;
  std::string_view firstTable;  // the first named table, empty when none matched
  std::uint64_t firstRows = 0;
  std::vector<StepReport> steps;
};

}  // namespace natjoin
