#include "join/evaluate.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>

#include "join/join.h"

namespace natjoin {

namespace {

struct Step {
  const detail::Index* index;
  std::vector<std::size_t> probe;  // positions in the row built so far
};

// Joins each row of the first table through every step, depth first, which
// gives exactly the row order of folding the joins one after another. The walk
// keeps its own stack, so a query naming a table a million times is no deeper
// for the machine's stack than one naming it twice.
class Pipeline {
 public:
  Pipeline(const std::vector<Step>& steps, Writer& out)
      : steps_(steps),
        out_(out),
        frames_(steps.size()),
        probeEnd_(steps.size(), 0),
        cellsNeeded_(steps.size(), 0) {
    for (std::size_t level = 0; level < steps.size(); ++level)
      for (std::size_t p : steps[level].probe) probeEnd_[level] = std::max(probeEnd_[level], p + 1);
    // A level appends its cells only when a later probe may read them or a cell after them.
    for (std::size_t level = steps.size(); level-- > 1;)
      cellsNeeded_[level - 1] = std::max(cellsNeeded_[level], probeEnd_[level]);
  }

  // Joins every row of a table body, in order. Rows are read ahead of the one
  // being joined, and the probes that read only a row's own cells are hashed
  // then, so that the index lines they need arrive from memory meanwhile
  // instead of one miss after another: slots kAhead rows early, records half that.
  void runAll(std::string_view body) {
    std::array<Ahead, kAhead> ring;
    std::size_t read = 0;
    std::size_t joined = 0;
    std::string_view line;
    auto readOne = [&] {
      if (!readNextLine(body, line)) return false;
      Ahead& row = ring[read % kAhead];
      row.cells.clear();
      const RowScan scan = scanRowCells(line, row.cells);
      row.asWritten = scan.asWritten;
      row.written = scan.written;
      row.hashes.resize(steps_.size());
      for (std::size_t level = 0; level < steps_.size(); ++level) {
        if (!early(level, row.cells)) continue;
        row.hashes[level] = steps_[level].index->hash(row.cells, steps_[level].probe);
        steps_[level].index->prefetchSlot(row.hashes[level]);
      }
      ++read;
      return true;
    };
    bool more = true;
    while (more && read < kAhead) more = readOne();
    while (joined < read) {
      if (joined + kAhead / 2 < read) {
        const Ahead& soon = ring[(joined + kAhead / 2) % kAhead];
        for (std::size_t level = 0; level < steps_.size(); ++level)
          if (early(level, soon.cells)) steps_[level].index->prefetchRecord(soon.hashes[level]);
      }
      run(ring[joined % kAhead]);
      ++joined;
      if (more) more = readOne();
    }
  }

 private:
  static constexpr std::size_t kAhead = 32;

  // A row of the first table read ahead: its cells, its text when that is
  // already its result form, and per early level its probe's hash.
  struct Ahead {
    std::vector<std::string_view> cells;
    std::string_view written;
    bool asWritten = false;
    std::vector<std::uint64_t> hashes;
  };

  // One level of the walk: the rows of its table that match the row built so
  // far, yet to be taken, and the row's length before any was added.
  struct Frame {
    detail::Index::Matches matches;
    std::size_t cellsMark = 0;
    std::size_t lineMark = 0;
  };

  // Whether the level's probe reads only cells of the first table's row.
  bool early(std::size_t level, Row first) const { return probeEnd_[level] <= first.size(); }

  void run(const Ahead& first) {
    cells_.assign(first.cells.begin(), first.cells.end());
    if (first.asWritten) {
      line_.assign(first.written);
    } else {
      line_.clear();
      appendRow(line_, first.cells);
    }
    if (steps_.empty()) {
      out_.write(line_);
      out_.put('\n');
      return;
    }
    std::size_t level = 0;
    open(level, first);
    for (;;) {
      Frame& frame = frames_[level];
      if (frame.matches.empty()) {
        if (level == 0) return;
        --level;
        continue;
      }
      std::string_view tail;
      const std::size_t m = frame.matches.next(tail);
      if (frame.lineMark == 0 && !tail.empty()) tail.remove_prefix(1);  // no cells before it
      if (level + 1 == steps_.size()) {
        out_.write(line_);
        out_.write(std::string_view(tail.data(), tail.size() + 1));  // the line feed after it
        continue;
      }
      cells_.resize(frame.cellsMark);
      line_.resize(frame.lineMark);
      if (cellsNeeded_[level] > frame.cellsMark) steps_[level].index->appendRest(m, cells_);
      line_ += tail;
      open(++level, first);
    }
  }

  void open(std::size_t level, const Ahead& first) {
    Frame& frame = frames_[level];
    const Step& step = steps_[level];
    frame.matches = early(level, first.cells)
                        ? step.index->find(cells_, step.probe, first.hashes[level])
                        : step.index->find(cells_, step.probe);
    frame.cellsMark = cells_.size();
    frame.lineMark = line_.size();
  }

  const std::vector<Step>& steps_;
  Writer& out_;
  std::vector<Frame> frames_;
  std::vector<std::size_t> probeEnd_;  // per level: 1 + the largest position its probe reads
  // Per level: how many leading cells of the row built so far later probes read.
  std::vector<std::size_t> cellsNeeded_;
  std::vector<std::string_view> cells_;
  std::string line_;  // cells_ as written on a row line
};

}  // namespace

void evaluate(const Input& input, Writer& out) {
  const TableText* first = input.find(input.queryNames.front());
  tabla columns;
  if (first) {
    for (std::size_t i = 0; i < first->headers.size(); ++i) {
      columns.addHeader(first->headers[i]);
      columns.addHeaderType(first->headerTypes[i]);
    }
  }

  // A table named again is loaded once, and indexed once per distinct key.
  std::map<const TableText*, std::unique_ptr<tabla>> loaded;
  std::map<std::pair<const TableText*, std::vector<std::size_t>>, std::unique_ptr<detail::Index>>
      indexes;
  std::vector<Step> steps;
  for (std::size_t q = 1; q < input.queryNames.size(); ++q) {
    const TableText* text = input.find(input.queryNames[q]);
    if (!text) continue;
    auto& table = loaded[text];
    if (!table) table = std::make_unique<tabla>(load(*text));
    detail::ColumnPairs pairs = detail::pairColumns(columns.headers(), table->headers());
    auto& index = indexes[{text, pairs.pb}];
    if (!index) index = std::make_unique<detail::Index>(*table, pairs.pb);
    detail::appendColumns(columns, *index);
    steps.push_back(Step{index.get(), std::move(pairs.pa)});
  }

  writeHeader(out, columns);
  if (!first) return;
  Pipeline pipeline(steps, out);
  pipeline.runAll(first->body);
}

}  // namespace natjoin
