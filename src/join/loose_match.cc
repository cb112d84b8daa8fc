#include "join/loose_match.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "debug_assert.h"
#include "input/scanner.h"
#include "input/suggest.h"
#include "join/key.h"

namespace natjoin {

namespace {

// A table's rows as cells, one row after another.
struct Rows {
  std::vector<std::string_view> cells;
  std::vector<std::size_t> start;  // per row: where its cells begin

  Rows(const TableText& table, BareCells bare) {
    std::string_view body = table.body, line;
    while (readNextLine(body, line)) {
      start.push_back(cells.size());
      scanRowCells(line, cells, bare);
    }
  }
  std::size_t size() const { return start.size(); }
  std::span<const std::string_view> row(std::size_t r) const {
    const std::size_t end = r + 1 < start.size() ? start[r + 1] : cells.size();
    return std::span(cells.data() + start[r], end - start[r]);
  }
};

// A key cell appended to a key: its length first, so that no two keys of
// different cells read the same.
void appendKeyCell(std::string& key, std::string_view cell) {
  key += std::to_string(cell.size());
  key += ':';
  key += cell;
}

// A cell as keys are loosely compared: a text's quotes are not its text.
std::string looseCell(std::string_view cell) {
  if (cell.size() >= 2 && cell.front() == '\'' && cell.back() == '\'')
    cell = cell.substr(1, cell.size() - 2);
  return loosened(cell);
}

bool shared(const LooseStep& step, std::size_t c) {
  return c < step.rightShared.size() && step.rightShared[c];
}

}  // namespace

std::uint64_t looseMatches(const TableText& first, std::span<const LooseStep> steps, BareCells bare,
                           const SpentInput* spent) {
  NATJOIN_ASSERT(!steps.empty());
  const LooseStep& last = steps.back();
  std::string key;
  std::unordered_set<std::string> looseKeys;
  {
    const Rows rows(*last.table, bare);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto row = rows.row(r);
      if (!holdsKey(row, last.rightNeeds, last.rightSame)) continue;
      key.clear();
      for (std::size_t c : last.rightAt) appendKeyCell(key, looseCell(row[c]));
      looseKeys.insert(key);
    }
  }
  if (looseKeys.empty()) return 0;

  // The steps before it, each table's rows by their exact key.
  struct Built {
    Rows rows;
    std::unordered_map<std::string, std::vector<std::size_t>> byKey;
  };
  std::vector<Built> built;
  built.reserve(steps.size() - 1);
  for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
    const LooseStep& step = steps[s];
    Built& b = built.emplace_back(Built{Rows(*step.table, bare), {}});
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
      const auto row = b.rows.row(r);
      if (!holdsKey(row, step.rightNeeds, step.rightSame)) continue;
      key.clear();
      for (std::size_t c : step.rightAt) appendKeyCell(key, row[c]);
      b.byKey[key].push_back(r);
    }
  }

  // Depth first over each row of `first`, a frame per step, as the join's slow
  // way goes: the row so far is the first table's cells, then each match's
  // cells of no shared name.
  std::uint64_t count = 0;
  std::vector<std::string_view> row;
  struct Frame {
    const std::vector<std::size_t>* matches;  // null: none
    std::size_t next;
    std::size_t mark;  // the row's cells before this step's match
  };
  std::vector<Frame> frames;
  // Opens step s for the row so far: its matches, or at the last step the count.
  auto open = [&](std::size_t s) -> const std::vector<std::size_t>* {
    const LooseStep& step = steps[s];
    if (row.size() < step.leftNeeds) return nullptr;
    for (auto [x, y] : step.leftSame)
      if (row[x] != row[y]) return nullptr;
    key.clear();
    if (s + 1 == steps.size()) {
      for (std::uint32_t p : step.keyLeft) appendKeyCell(key, looseCell(row[p]));
      count += looseKeys.count(key);
      return nullptr;
    }
    for (std::uint32_t p : step.keyLeft) appendKeyCell(key, row[p]);
    auto it = built[s].byKey.find(key);
    return it == built[s].byKey.end() ? nullptr : &it->second;
  };
  std::string_view body = first.body, line;
  SpentInOrder read(spent, first.body);
  while (readNextLine(body, line)) {
    read.readTo(line.data());
    row.clear();
    scanRowCells(line, row, bare);
    frames.push_back(Frame{open(0), 0, row.size()});
    while (!frames.empty()) {
      Frame& f = frames.back();
      if (!f.matches || f.next == f.matches->size()) {
        frames.pop_back();
        continue;
      }
      const std::size_t s = frames.size() - 1;
      const auto match = built[s].rows.row((*f.matches)[f.next++]);
      row.resize(f.mark);
      for (std::size_t c = 0; c < match.size(); ++c)
        if (!shared(steps[s], c)) row.push_back(match[c]);
      frames.push_back(Frame{open(s + 1), 0, row.size()});
    }
  }
  return count;
}

}  // namespace natjoin
