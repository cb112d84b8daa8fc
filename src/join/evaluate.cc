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
// gives exactly the row order of folding the joins one after another.
class Pipeline {
 public:
  Pipeline(const std::vector<Step>& steps, Writer& out) : steps_(steps), out_(out) {}

  void run(Row first) {
    cells_.assign(first.begin(), first.end());
    line_.clear();
    appendRow(line_, first);
    descend(0);
  }

 private:
  void descend(std::size_t level) {
    if (level == steps_.size()) {
      out_.write(line_);
      out_.put('\n');
      return;
    }
    const Step& step = steps_[level];
    const bool last = level + 1 == steps_.size();
    const std::size_t cellsMark = cells_.size();
    const std::size_t lineMark = line_.size();
    for (std::size_t m : step.index->find(cells_, step.probe)) {
      std::string_view tail = step.index->tail(m);
      if (lineMark == 0 && !tail.empty()) tail.remove_prefix(1);  // a row with no cells yet
      if (last) {
        out_.write(line_);
        out_.write(tail);
        out_.put('\n');
        continue;
      }
      step.index->appendRest(m, cells_);
      line_ += tail;
      descend(level + 1);
      cells_.resize(cellsMark);
      line_.resize(lineMark);
    }
  }

  const std::vector<Step>& steps_;
  Writer& out_;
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
