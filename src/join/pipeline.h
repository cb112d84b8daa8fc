// The rows of the first table joined through every step, a batch at a time:
// each step runs over a whole batch of rows, hashing all their probes first
// and bringing each probe's slot and group into the cache before it is read,
// so that the steps' lookups overlap instead of waiting on memory one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debug_assert.h"
#include "diag/diagnostics.h"
#include "input/row_chunks.h"
#include "input/scanner.h"
#include "join/index.h"
#include "join/key.h"
#include "join/range.h"
#include "join/settings.h"
#include "parallel/ordered_output.h"
#include "table/result_format.h"
#include "table/writer.h"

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
  BareCells bare = BareCells::kNumbers;  // how the input's row lines spell their cells
  // Rows of plain cells (table files' only) are written as they stand by the
  // run's spelling (RowEncoder::plainEol), so rows and records mark them.
  bool plainRows = false;
  // The result's spelling is piecewise (ResultFormat::piecewise): the joiner
  // writes a row as its chain's spelt pieces, the first table's row spelt
  // once, and the records of the indexes that keep their tails spelt
  // (Index::spelt) as they are kept, the others' spelt as they come.
  bool spelledTails = false;
  std::string_view firstName;
  std::size_t firstColumns = 0;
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
//
// A batch of the first table's rows (level 0) goes through the steps: step s
// probes its index with the entries of level s and fills level s + 1 with
// those that matched, a level of cap entries at a time; the last step writes
// result lines, after the line of the entries they extend (the prefix, cached
// level by level). A row whose cells do not number its table's columns takes
// the slow way instead: depth first over the row's whole cells.
class Joiner {
 public:
  // Joins by `plan`, writing rows as `settings` spell them; the first table's
  // rows warn into `warnings` when given, `group` naming them.
  Joiner(const Plan& plan, const JoinSettings& settings, Diagnostics* warnings, std::size_t group);

  // Joins every row line of `parts` (runs of whole lines of the first table,
  // in order, each warning from its offset) and writes the result rows to
  // `out`, in the order of the left-to-right fold.
  void run(std::span<const RowPart> parts, ChunkSink& out);
  // The same for the rows of one run, `text`, placed from `offset`.
  void run(std::string_view text, std::size_t offset, ChunkSink& out) {
    const RowPart part{text, offset};
    run(std::span(&part, 1), out);
  }
  // The same for rows of the input text.
  void run(std::string_view text, ChunkSink& out) {
    run(text, static_cast<std::size_t>(text.data() - plan_.input.data()), out);
  }

  // Joins one row of the result so far after step level - 1 (its row-form
  // line `line`, its cells `cells`, a missing one kMissingCell) through the
  // steps from `level` on, the slow way, and writes the result rows to `out`.
  void runRow(std::size_t level, std::string_view line, std::span<const std::string_view> cells,
              ChunkSink& out);

  std::uint64_t firstRows() const { return firstRows_; }
  const std::vector<std::uint64_t>& leftRows() const { return leftRows_; }
  const std::vector<std::uint64_t>& rows() const { return rows_; }

 private:
  // The entries of a chain, pushed from its last: scratch that PrefixCache::lineOf
  // and walkFrom() each fill and empty again within one call.
  using Chain = std::vector<std::uint32_t>;

  // A tail opens with the comma after the cells before it: with none, it goes.
  static std::string_view following(std::string_view line, std::string_view tail) {
    return line.empty() && !tail.empty() ? tail.substr(1) : tail;
  }

  // Level 0: the batch of first-table rows, each with its cells and its text
  // as a result line writes it.
  struct RootBatch {
    std::vector<std::string_view> cells;  // the rows' cells, one row after another
    std::vector<std::uint32_t> start;     // per row: where its cells begin
    std::vector<std::string_view> written;
    std::vector<std::size_t> writtenAt;  // per row: into `text`, or npos for a view of the input
    std::vector<std::size_t> writtenSize;
    // Per row of a table file: its written form is plain cells (RowEncoder::plainEol).
    std::vector<char> plain;
    std::string text;  // the written form of rows whose line is not already it

    std::size_t size() const { return start.size(); }
    // Row r's cells.
    std::span<const std::string_view> row(std::uint32_t r) const {
      const std::size_t end = r + 1 < start.size() ? start[r + 1] : cells.size();
      return std::span(cells.data() + start[r], end - start[r]);
    }
    // Row r's cell c.
    std::string_view cell(std::uint32_t r, std::uint32_t c) const {
      NATJOIN_ASSERT(r < start.size() && c < row(r).size());
      return cells[start[r] + c];
    }
    // Takes in the row whose cells, from `first` to the end of `cells`, were
    // just scanned from its line.
    // `plainRows`: the run's spelling takes plain rows as they are, so each
    // row's plainness is kept.
    void add(std::size_t first, const RowScan& scan, bool plainRows, BareCells bare) {
      start.push_back(static_cast<std::uint32_t>(first));
      // Only a table file's rows are plain: natjoin's own quote their texts.
      if (plainRows) {
        const bool plainRow = scan.asWritten && plainCells(scan.written);
        NATJOIN_ASSERT(!plainRow || std::none_of(cells.begin() + first, cells.end(),
                                                 [](std::string_view c) { return c.empty(); }));
        plain.push_back(plainRow);
      }
      if (scan.asWritten) {
        written.push_back(scan.written);
        writtenAt.push_back(std::string::npos);
        writtenSize.push_back(0);
      } else {
        const std::size_t at = text.size();
        appendRow(text, std::span(cells.data() + first, cells.size() - first), bare);
        written.emplace_back();
        writtenAt.push_back(at);
        writtenSize.push_back(text.size() - at);
      }
    }
    // Views into `text` are made once the batch is complete: it may move until then.
    void seal() {
      for (std::size_t r = 0; r < written.size(); ++r)
        if (writtenAt[r] != std::string::npos)
          written[r] = std::string_view(text).substr(writtenAt[r], writtenSize[r]);
    }
    void clear() {
      cells.clear();
      start.clear();
      written.clear();
      writtenAt.clear();
      writtenSize.clear();
      plain.clear();
      text.clear();
    }
  };

  // Levels 1 .. steps-1: the entries each step made, cap entries per level; an
  // entry extends one of the level before it with a record of the step's index.
  struct Levels {
    std::size_t cap = 0;  // entries per level
    std::vector<std::uint32_t> parent;
    std::vector<std::uint32_t> root;  // the row of the batch the entry's chain starts with
    std::vector<Record> record;
    std::vector<char> plain;                // the chain's written line is plain cells
    bool tracksPlain = false;               // `plain` is kept: a spelling writes plain rows
    std::vector<std::string_view> carried;  // the cells later steps probe with
    std::vector<std::size_t> carriedBase;   // per level: its first in `carried`
    std::vector<std::size_t> width;         // per level: carried cells per entry

    // Room for the levels of `plan`, `cap` entries each, with the cells each
    // carries (and whether each chain is plain, with `tracksPlain`).
    void lay(const Plan& plan, std::size_t cap);
    std::size_t at(std::size_t level, std::uint32_t i) const { return level * cap + i; }
    // The row of the batch that the chain of entry i of `level` starts with.
    std::uint32_t rootOf(std::size_t level, std::uint32_t i) const {
      return level == 0 ? i : root[at(level, i)];
    }
    // The carried cell k of entry i of `level`.
    std::string_view carriedCell(std::size_t level, std::uint32_t i, std::uint32_t k) const {
      NATJOIN_ASSERT(level > 0 && k < width[level]);
      return carried[carriedBase[level] + std::size_t{i} * width[level] + k];
    }
    // Makes entry i of `level` extend entry `parent` of the level before with
    // `record`, carrying the cells `carry` names (width[level] of them);
    // `plain`: the parent's chain is plain cells.
    void set(std::size_t level, std::uint32_t i, std::uint32_t parent, Record record,
             const Carry* carry, bool plain);
    // The same with a missing record, whose cells are carried as kMissingCell.
    void setMissing(std::size_t level, std::uint32_t i, std::uint32_t parent, Record record,
                    const Carry* carry);
    // Pushes onto `chain` the entries of the chain of entry i of `level`, from
    // it down to the one of level 1.
    void chainOf(std::size_t level, std::uint32_t i, Chain& chain) const;
  };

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

  // Appends `record`'s tail as the run's piecewise spelling writes it: as its
  // index keeps it (`kept`), or as it stands where plain, else spelt now.
  static void appendSpeltTail(const Record& record, bool kept, RowEncoder& spell,
                              std::string& out) {
    if (kept || record.plain()) return out.append(record.spelledTail()), void();
    spell.appendPiece(record.tail(), false, out);
  }

  // The written line of the chain of entries written last, level by level:
  // rows in a run mostly share their chain but for the last levels.
  // The same for the spelt line, with Spelt: the first table's row spelt by
  // `spell` (as it stands when it is plain cells), then each record's spelt
  // tail, as kept where the level's index keeps it (`kept`), else spelt (as
  // it stands where plain).
  struct PrefixCache {
    std::string line;
    std::vector<std::uint32_t> entry;  // per level: the entry whose text `line` holds
    std::vector<std::size_t> end;      // per level: where that text ends
    std::size_t depth = 0;             // the levels of `line` still valid
    std::vector<char> kept;            // Spelt: per level, its index keeps spelt tails
    void forgetFrom(std::size_t level) { depth = std::min(depth, level); }
    // The written line of the chain of entry i of `level`, only the levels
    // that changed since the last call written again.
    template <bool kSpelt>
    const std::string& lineOf(std::size_t level, std::uint32_t i, const RootBatch& batch,
                              const Levels& levels, Chain& chain, RowEncoder* spell = nullptr);
  };

  // The slow way's row: its cells and line so far, and a frame per step.
  struct Walk {
    struct Frame {
      Index::Matches matches;
      bool unmatched = false;  // kept unmatched: the missing record comes next
      std::size_t cellsMark = 0;
      std::size_t lineMark = 0;
    };
    std::vector<std::string_view> cells;
    std::string line;
    std::vector<Frame> frames;
    BareCells bare = BareCells::kNumbers;  // the run's, which tails are read by

    // Starts a row at the line `prefix` with the cells `row`.
    void start(std::string_view prefix, std::span<const std::string_view> row) {
      line = prefix;
      cells.assign(row.begin(), row.end());
    }
    // Adds the cells of `record`'s tail, leaving the line as it is.
    void addCells(const Record& record);
    // Adds the cells of `record`'s tail and the tail to the line.
    void extend(const Record& record) {
      addCells(record);
      line += following(line, record.tail());
    }
    // Opens frames[t] where the row stands, with the records of `step` that
    // extend the row (marked as matched when `mark`); `keyCells` is scratch
    // for the probe.
    Frame& open(std::size_t t, const RunStep& step, const Plan& plan,
                std::vector<std::string_view>& keyCells, bool mark);
    // Takes the row back to where `frame` opened.
    void rewind(const Frame& frame) {
      cells.resize(frame.cellsMark);
      line.resize(frame.lineMark);
    }
  };

  // How a step's advance() ended.
  enum class Advanced : std::uint8_t {
    kInputUsed,  // its input level is used up: the step before refills it
    kNextFirst,  // the next level is full, or an odd match waits for it: run it first
  };

  void runBatch();
  void startStep(std::size_t s);
  void prepare(std::size_t s, std::uint32_t i);  // entry i's probe: its hash, its slot asked for
  template <bool kSpeltTails>                    // Plan::spelledTails, known when the code is made
  Advanced advance(std::size_t s);
  std::size_t at(std::size_t level, std::uint32_t i) const { return levels_.at(level, i); }
  // The cell of entry i of level s that `from` names.
  std::string_view cellOf(std::size_t s, std::uint32_t i, CellSource from) const {
    if (from.root) return batch_.cell(levels_.rootOf(s, i), from.index);
    return levels_.carriedCell(s, i, from.index);
  }
  void append(std::size_t s, std::uint32_t parent, Record record);
  // Whether the written line of the chain of entry i of `level` is plain
  // cells that the spelling writes as they stand; never when it cannot.
  bool plainChain(std::size_t level, std::uint32_t i) const {
    if (!levels_.tracksPlain) return false;
    return level == 0 ? batch_.plain[i] != 0 : levels_.plain[levels_.at(level, i)] != 0;
  }
  // Keeps entry i of step s's input, which matched nothing, with the step's
  // missing record; returns whether the next level is full.
  bool keepUnmatched(std::size_t s, std::uint32_t i);
  const std::string& prefix(std::size_t level, std::uint32_t i) {
    return prefix_.lineOf<false>(level, i, batch_, levels_, chain_);
  }
  // The spelt line of that chain (Plan::spelledTails).
  const std::string& speltPrefix(std::size_t level, std::uint32_t i) {
    return spelt_.lineOf<true>(level, i, batch_, levels_, chain_, encoder_.get());
  }
  void forgetPrefixes(std::size_t level) {
    prefix_.forgetFrom(level);
    spelt_.forgetFrom(level);
  }
  // Writes the row of `line`, the spelt prefix of entry i of level s, and
  // `record` of step s, its tail spelt.
  void writeSpelt([[maybe_unused]] std::size_t s, std::uint32_t i, std::string_view line,
                  const Record& record) {
    NATJOIN_ASSERT(s + 1 == steps_ && lastKept_ == plan_.steps[s].index->spelt());
    const bool kept = lastKept_;
#ifdef NATJOIN_ASSERTS
    // The row spelt whole from its row line, as without spelt tails, is the same.
    std::string whole, pieces(line);
    encoder_->appendRow(prefix(s, i), record.tail(), whole);
    appendSpeltTail(record, kept, *encoder_, pieces);
    pieces += rowEnd_;
    NATJOIN_ASSERT(whole == pieces);
#else
    static_cast<void>(i);
#endif
    if (kept || record.plain()) return out_->writeLine(line, record.spelledTail(), rowEnd_);
    encoded_.assign(line);
    appendSpeltTail(record, kept, *encoder_, encoded_);
    encoded_ += rowEnd_;
    out_->write(encoded_);
  }
  // `plain`: the row is plain cells, which a spelling may take as they stand.
  void writeRow(std::string_view line, std::string_view tail, bool plain = false) {
    const std::string_view rest = following(line, tail);
    if (plain && !plainEol_.empty()) return out_->writeLine(line, rest, plainEol_);
    if (encoder_) return writeEncoded(line, rest);
    // A row line whose last cell is missing ends with a comma more: one
    // comma at its end adds no cell.
    const bool lastMissing = keepLeft_ && (rest.empty() ? line.ends_with(',') : rest.back() == ',');
    out_->writeLine(line, rest, lastMissing ? closeMissing_ : eol_);
  }
  void writeEncoded(std::string_view line, std::string_view rest) {
    encoded_.clear();
    encoder_->appendRow(line, rest, encoded_);
    out_->write(encoded_);
  }

  // The slow way, depth first over the whole row's cells: rows whose cells do
  // not number their table's columns, where later positions shift.
  void walkFrom(std::size_t s, std::uint32_t parent, const Record* record);
  void walk(std::size_t step);

  const Plan& plan_;
  std::string_view eol_;      // of every row written in the row form
  bool keepLeft_;             // a left row that matches nothing is kept
  bool marking_;              // the groups found are marked, for the unmatched right rows
  std::string closeMissing_;  // the end of a row line whose last cell is missing
  Diagnostics* warnings_;
  std::size_t group_;
  ChunkSink* out_ = nullptr;
  std::unique_ptr<RowEncoder> encoder_;  // when the result has a spelling of its own
  std::string_view plainEol_;            // the encoder's, when it writes plain rows as they stand
  std::string_view rowEnd_;              // the encoder's, with spelt tails
  std::string encoded_;
  std::size_t steps_;

  RootBatch batch_;
  Levels levels_;
  // Per step: its state, and per entry of its input level the probe's hash
  // and whether the entry holds the key at all.
  std::vector<StepState> state_;
  std::vector<std::uint64_t> hash_;
  std::vector<char> ok_;
  std::vector<std::string_view> keyCells_;  // the probe being made
  PrefixCache prefix_;
  PrefixCache spelt_;  // with spelt tails
  Walk walk_;
  Chain chain_;  // scratch of prefix() and walkFrom(), empty between their calls

  bool lastKept_ = false;  // with spelt tails: the last step's index keeps them
  std::uint64_t firstRows_ = 0;
  std::vector<std::uint64_t> leftRows_;
  std::vector<std::uint64_t> rows_;
};

}  // namespace natjoin
