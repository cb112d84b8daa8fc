#include "join/evaluate.h"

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
      : steps_(steps), out_(out), frames_(steps.size()) {}

  void run(Row first) {
    cells_.assign(first.begin(), first.end());
    line_.clear();
    appendRow(line_, first);
    if (steps_.empty()) {
      out_.write(line_);
      out_.put('\n');
      return;
    }
    std::size_t level = 0;
    open(level);
    for (;;) {
      Frame& frame = frames_[level];
      if (frame.next == frame.matches.size()) {
        if (level == 0) return;
        --level;
        continue;
      }
      std::size_t m = frame.matches[frame.next++];
      cells_.resize(frame.cellsMark);
      line_.resize(frame.lineMark);
      const detail::Index& index = *steps_[level].index;
      std::string_view tail = index.tail(m);
      if (frame.lineMark == 0 && !tail.empty()) tail.remove_prefix(1);  // no cells before it
      if (level + 1 == steps_.size()) {
        out_.write(line_);
        out_.write(tail);
        out_.put('\n');
        continue;
      }
      index.appendRest(m, cells_);
      line_ += tail;
      open(++level);
    }
  }

 private:
  // One level of the walk: the rows of its table that match the row built so
  // far, the next one to take, and the row's length before any was added.
  struct Frame {
    std::span<const std::size_t> matches;
    std::size_t next = 0;
    std::size_t cellsMark = 0;
    std::size_t lineMark = 0;
  };

  void open(std::size_t level) {
    Frame& frame = frames_[level];
    frame.matches = steps_[level].index->find(cells_, steps_[level].probe);
    frame.next = 0;
    frame.cellsMark = cells_.size();
    frame.lineMark = line_.size();
  }

  const std::vector<Step>& steps_;
  Writer& out_;
  std::vector<Frame> frames_;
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
    if (!index) index = std::make_unique<detail::Index>(*table, pairs.pb, /*tails=*/true);
    detail::appendColumns(columns, *index);
    steps.push_back(Step{index.get(), std::move(pairs.pa)});
  }

  writeHeader(out, columns);
  if (!first) return;
  Pipeline pipeline(steps, out);
  forEachRow(first->body, [&](Row row) { pipeline.run(row); });
}

}  // namespace natjoin
