// The rows of the first table joined through every step, a batch at a time:
// each step runs over a whole batch of rows, hashing all their probes first
// and bringing each probe's slot and group into the cache before it is read,
// so that the steps' lookups overlap instead of waiting on memory one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostics.h"
#include "join/index.h"
#include "join/key.h"
#include "join/range.h"
#include "parallel/ordered_output.h"

namespace natjoin {

// Where a probe finds a cell of the row built so far: a cell of the first
// table's row, or one an earlier step's record left in the entry (`carried`).
struct CellSource {
  bool root;
  std::uint32_t index;
};

// One step as the pipeline runs it. Its parts lie in the plan's arrays, so a
// query of many steps costs a few words per step.
struct RunStep {
  const Index* index = nullptr;
  Range key;                    // into Plan::keyFrom and Plan::keyLeft
  Range same;                   // into Plan::sameFrom and Plan::samePositions
  Range carry;                  // into Plan::carry
  std::uint32_t leftNeeds = 0;  // a row with fewer cells matches nothing
};

// The cells an entry carries after a step: per cell, the record's kept cell
// `index`, or (fromRecord false) the parent entry's carried cell `index`.
struct Carry {
  bool fromRecord;
  std::uint32_t index;
};

struct Plan {
  std::string_view input;
  std::string_view firstName;
  std::size_t firstColumns = 0;
  std::string_view eol = "\n";
  std::vector<RunStep> steps;
  // Per step's key entry: where the probe finds the cell, and its position in
  // the row built so far (for rows taken the slow way).
  std::vector<CellSource> keyFrom;
  std::vector<std::uint32_t> keyLeft;
  // Per pair of left cells a step needs equal, as both.
  std::vector<std::pair<CellSource, CellSource>> sameFrom;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> samePositions;
  std::vector<Carry> carry;
};

// Joins row lines of the first table; one per thread. Counts what each step
// consumed and gave, for --explain.
class Joiner {
 public:
  Joiner(const Plan& plan, Diagnostics* warnings, std::size_t group);

  // Joins every row line of `text` (a run of whole lines of the first table)
  // and writes the result rows to `out`, in the order of the left-to-right fold.
  void run(std::string_view text, ChunkSink& out);

  std::uint64_t firstRows() const { return firstRows_; }
  const std::vector<std::uint64_t>& leftRows() const { return leftRows_; }
  const std::vector<std::uint64_t>& rows() const { return rows_; }

 private:
  // A query may have hundreds of thousands of steps: a few words each.
  struct StepState {
    std::uint32_t size = 0;    // entries of this step's input level
    std::uint32_t cursor = 0;  // the next one to probe
    Index::Matches matches;
    std::uint32_t matchParent = 0;
    std::uint32_t pendingParent = 0;
    bool pending = false;  // an irregular match waits for the entries before it
    Record pendingRecord;
  };

  void runBatch();
  void startStep(std::size_t s);
  void prepare(std::size_t s, std::uint32_t i);  // entry i's probe: its hash, its slot asked for
  bool advance(std::size_t s);                   // true: the next level is full, run it first
  std::string_view cellOf(std::size_t s, std::uint32_t i, CellSource from) const {
    if (from.root) return rootCells_[rootStart_[rootOf(s, i)] + from.index];
    return carried_[carriedBase_[s] + std::size_t{i} * width_[s] + from.index];
  }
  std::uint32_t rootOf(std::size_t s, std::uint32_t i) const {
    return s == 0 ? i : root_[s * cap_ + i];
  }
  void append(std::size_t s, std::uint32_t parent, Record record);
  const std::string& prefix(std::size_t level, std::uint32_t i);
  // A tail opens with the comma after the cells before it: with none, it goes.
  static std::string_view following(std::string_view line, std::string_view tail) {
    return line.empty() && !tail.empty() ? tail.substr(1) : tail;
  }
  void writeRow(std::string_view line, std::string_view tail) {
    out_->writeLine(line, following(line, tail), plan_.eol);
  }

  // The slow way, depth first over the whole row's cells: rows whose cells do
  // not number their table's columns, where later positions shift.
  void walkFrom(std::size_t s, std::uint32_t parent, const Record* record);
  void walk(std::size_t step);
  void appendTailCells(std::string_view tail);
  void extendWalk(std::string_view tail);  // the slow way's row and line, a record's cells on

  const Plan& plan_;
  Diagnostics* warnings_;
  std::size_t group_;
  ChunkSink* out_ = nullptr;
  std::size_t steps_;
  std::size_t cap_;  // entries per level

  // Level 0: the batch of first-table rows.
  std::vector<std::string_view> rootCells_;
  std::vector<std::uint32_t> rootStart_;
  std::vector<std::string_view> rootWritten_;
  std::vector<std::size_t> rootWrittenAt_;  // into rootText_ when not from the input
  std::vector<std::size_t> rootWrittenSize_;
  std::string rootText_;
  // Levels 1 .. steps-1, cap_ entries each.
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> root_;
  std::vector<Record> record_;
  std::vector<std::string_view> carried_;
  std::vector<std::size_t> carriedBase_;  // per level
  std::vector<std::size_t> width_;        // carried cells per entry, per level
  // Per step.
  std::vector<StepState> state_;
  std::vector<std::uint64_t> hash_;  // cap_ per step
  std::vector<char> ok_;
  std::vector<std::string_view> keyCells_;

  // The written line of the chain of entries last written, level by level.
  std::string line_;
  std::vector<std::uint32_t> chainAt_;
  std::vector<std::size_t> lineEnd_;
  std::size_t chainDepth_ = 0;
  std::vector<std::uint32_t> stack_;

  // The slow way's row.
  std::vector<std::string_view> walkCells_;
  std::string walkLine_;
  struct Frame {
    Index::Matches matches;
    std::size_t cellsMark = 0;
    std::size_t lineMark = 0;
  };
  std::vector<Frame> frames_;

  std::uint64_t firstRows_ = 0;
  std::vector<std::uint64_t> leftRows_;
  std::vector<std::uint64_t> rows_;
};

}  // namespace natjoin
