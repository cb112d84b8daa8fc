#include "join/pipeline.h"

#include <algorithm>

#include "input/scanner.h"
#include "join/row_checks.h"
#include "table/writer.h"

namespace natjoin {

namespace {

// Entries held per level. Fewer when the query is deep, so that memory stays
// in proportion however many steps a query names.
constexpr std::size_t kBatch = 256;
constexpr std::size_t kEntries = std::size_t{1} << 16;
// How many entries ahead of the one probed its slot, then its group, are
// brought into the cache.
constexpr std::uint32_t kSlotAhead = 16;
constexpr std::size_t kGroupAhead = 8;

}  // namespace

Joiner::Joiner(const Plan& plan, const JoinSettings& settings, Diagnostics* warnings,
               std::size_t group)
    : plan_(plan),
      eol_(settings.eol),
      warnings_(warnings),
      group_(group),
      encoder_(settings.format ? settings.format->encoder() : nullptr),
      steps_(plan.steps.size()),
      cap_(std::clamp<std::size_t>(kEntries / (steps_ + 1), 1, kBatch)) {
  levels_.width.assign(std::max<std::size_t>(steps_, 1), 0);
  levels_.carriedBase.assign(levels_.width.size(), 0);
  std::size_t carried = 0;
  for (std::size_t level = 1; level < steps_; ++level) {
    levels_.width[level] = plan.steps[level - 1].carry.size();
    levels_.carriedBase[level] = carried;
    carried += cap_ * levels_.width[level];
  }
  levels_.carried.resize(carried);
  levels_.parent.resize(steps_ * cap_);
  levels_.root.resize(steps_ * cap_);
  levels_.record.resize(steps_ * cap_);
  hash_.resize(steps_ * cap_);
  ok_.resize(steps_ * cap_);
  state_.resize(steps_);
  prefix_.entry.resize(levels_.width.size());
  prefix_.end.resize(levels_.width.size());
  leftRows_.assign(steps_, 0);
  rows_.assign(steps_, 0);
  std::size_t key = 0;
  for (const RunStep& step : plan.steps) key = std::max(key, step.key.size());
  keyCells_.resize(key);
}

void Joiner::run(std::string_view text, ChunkSink& out) {
  out_ = &out;
  RowChecks checks(plan_.input, plan_.firstName, plan_.firstColumns, warnings_, group_);
  RootBatch& b = batch_;
  std::vector<std::string_view> moved;
  std::string_view line;
  while (readNextLine(text, line)) {
    ++firstRows_;
    std::size_t start = b.cells.size();
    const RowScan scan = scanRowCells(line, b.cells);
    const std::size_t n = b.cells.size() - start;
    checks.check(line, std::span(b.cells.data() + start, n), scan);
    const bool regular = n == plan_.firstColumns || steps_ == 0;
    if (!regular && b.size() > 0) {
      // The rows before it are joined first, the fast way.
      moved.assign(b.cells.begin() + start, b.cells.end());
      b.cells.resize(start);
      b.seal();
      runBatch();
      b.clear();
      b.cells = moved;
      start = 0;
    }
    b.add(start, scan);
    if (regular && steps_ > 0) prepare(0, static_cast<std::uint32_t>(b.size() - 1));
    if (!regular) {
      b.seal();
      prefix_.depth = 0;
      walkFrom(0, 0, nullptr);
      b.clear();
    } else if (b.size() == cap_) {
      b.seal();
      runBatch();
      b.clear();
    }
  }
  if (b.size() > 0) {
    b.seal();
    runBatch();
    b.clear();
  }
}

void Joiner::runBatch() {
  prefix_.depth = 0;
  if (steps_ == 0) {
    for (std::string_view written : batch_.written) writeRow(written, {});
    return;
  }
  state_[0].size = static_cast<std::uint32_t>(batch_.size());
  std::size_t s = 0;
  startStep(0);
  for (;;) {
    // A full next level, or the last entries of this one's input, run first.
    const Advanced advanced = advance(s);
    if (advanced == Advanced::kNextFirst || (s + 1 < steps_ && state_[s + 1].size > 0)) {
      startStep(++s);
      continue;
    }
    if (s == 0) break;
    state_[s].size = 0;  // its level is used up: the step before refills it
    prefix_.forgetFrom(s);
    --s;
  }
}

void Joiner::prepare(std::size_t s, std::uint32_t i) {
  const RunStep& step = plan_.steps[s];
  const std::size_t e = at(s, i);
  for (std::uint32_t k = step.same.begin; k < step.same.end; ++k)
    if (cellOf(s, i, plan_.sameFrom[k].first) != cellOf(s, i, plan_.sameFrom[k].second)) {
      ok_[e] = false;
      return;
    }
  ok_[e] = true;
  const std::size_t keySize = step.key.size();
  const CellSource* keyFrom = plan_.keyFrom.data() + step.key.begin;
  for (std::size_t k = 0; k < keySize; ++k) keyCells_[k] = cellOf(s, i, keyFrom[k]);
  hash_[e] = hashCells(std::span(keyCells_.data(), keySize));
  step.index->prefetchSlot(hash_[e]);
}

void Joiner::startStep(std::size_t s) {
  StepState& state = state_[s];
  // The first table's rows were prepared as they were read.
  if (s > 0)
    for (std::uint32_t i = 0; i < std::min<std::size_t>(state.size, kSlotAhead); ++i) prepare(s, i);
  state.cursor = 0;
  state.matches = Index::Matches();
}

Joiner::Advanced Joiner::advance(std::size_t s) {
  StepState& state = state_[s];
  const RunStep& step = plan_.steps[s];
  const std::size_t base = s * cap_;
  const std::size_t keySize = step.key.size();
  const CellSource* keyFrom = plan_.keyFrom.data() + step.key.begin;
  const bool last = s + 1 == steps_;
  if (state.pending) {
    state.pending = false;
    walkFrom(s, state.pendingParent, &state.pendingRecord);
  }
  for (;;) {
    if (state.matches.empty()) {
      if (state.cursor == state.size) return Advanced::kInputUsed;
      NATJOIN_ASSERT(state.cursor < state.size && state.size <= cap_);
      const std::uint32_t i = static_cast<std::uint32_t>(state.cursor++);
      // Slots are asked for well ahead, groups once their slot has arrived.
      if (s > 0 && i + kSlotAhead < state.size) prepare(s, i + kSlotAhead);
      const std::size_t ahead = i + kGroupAhead;
      if (ahead < state.size && ok_[base + ahead]) step.index->prefetchGroup(hash_[base + ahead]);
      ++leftRows_[s];
      if (!ok_[base + i]) continue;
      for (std::size_t k = 0; k < keySize; ++k) keyCells_[k] = cellOf(s, i, keyFrom[k]);
      state.matches = step.index->find(std::span(keyCells_.data(), keySize), hash_[base + i]);
      state.matchParent = i;
      if (last && !state.matches.empty()) {
        // Every match of the entry at once, after the same line.
        const std::string_view line = prefix(s, i);
        std::uint64_t rows = 0;
        do {
          writeRow(line, state.matches.next().tail());
          ++rows;
        } while (!state.matches.empty());
        rows_[s] += rows;
      }
      continue;
    }
    const Record record = state.matches.next();
    ++rows_[s];
    if (last) {
      writeRow(prefix(s, state.matchParent), record.tail());
      continue;
    }
    if (record.irregular()) {
      // Its cells shift the positions later steps read: joined the slow way,
      // once every entry found before it has been written.
      if (state_[s + 1].size > 0) {
        state.pending = true;
        state.pendingParent = state.matchParent;
        state.pendingRecord = record;
        return Advanced::kNextFirst;
      }
      walkFrom(s, state.matchParent, &record);
      continue;
    }
    append(s + 1, state.matchParent, record);
    if (state_[s + 1].size == cap_) return Advanced::kNextFirst;
  }
}

void Joiner::append(std::size_t level, std::uint32_t parent, Record record) {
  NATJOIN_ASSERT(level > 0 && level < steps_ && state_[level].size < cap_);
  NATJOIN_ASSERT(parent < state_[level - 1].size);
  const std::size_t i = state_[level].size++;
  const std::size_t e = at(level, static_cast<std::uint32_t>(i));
  Levels& l = levels_;
  l.parent[e] = parent;
  l.root[e] = rootOf(level - 1, parent);
  l.record[e] = record;
  const RunStep& step = plan_.steps[level - 1];
  const Carry* carry = plan_.carry.data() + step.carry.begin;
  std::string_view* to = l.carried.data() + l.carriedBase[level] + i * l.width[level];
  const std::string_view* from =
      l.carried.data() + l.carriedBase[level - 1] + std::size_t{parent} * l.width[level - 1];
  for (std::size_t k = 0; k < l.width[level]; ++k)
    to[k] = carry[k].fromRecord ? record.cell(carry[k].index) : from[carry[k].index];
}

const std::string& Joiner::prefix(std::size_t level, std::uint32_t i) {
  // Only the levels that changed since the last line are written again.
  PrefixCache& c = prefix_;
  chain_.clear();
  std::size_t l = level;
  bool matched = false;
  for (;;) {
    if (l < c.depth && c.entry[l] == i) {
      matched = true;
      break;
    }
    chain_.push_back(i);
    if (l == 0) break;
    i = levels_.parent[at(l, i)];
    --l;
  }
  const std::size_t from = matched ? l + 1 : 0;
  c.line.resize(from == 0 ? 0 : c.end[from - 1]);
  for (std::size_t on = from; on <= level; ++on) {
    const std::uint32_t e = chain_.back();
    chain_.pop_back();
    c.entry[on] = e;
    c.line += on == 0 ? batch_.written[e] : following(c.line, levels_.record[at(on, e)].tail());
    c.end[on] = c.line.size();
  }
  c.depth = level + 1;
  return c.line;
}

void Joiner::appendTailCells(std::string_view tail) {
  // A tail is the cells as a result line writes them, which read back the same.
  if (!tail.empty()) readRowCells(tail.substr(1), walk_.cells);
}

void Joiner::extendWalk(std::string_view tail) {
  appendTailCells(tail);
  walk_.line += following(walk_.line, tail);
}

void Joiner::walkFrom(std::size_t s, std::uint32_t parent, const Record* record) {
  walk_.line = prefix(s, parent);
  // The chain's cells: the first table's row, then each record's.
  const auto row = batch_.row(rootOf(s, parent));
  walk_.cells.assign(row.begin(), row.end());
  chain_.clear();
  for (std::size_t l = s, i = parent; l > 0;
       i = levels_.parent[at(l, static_cast<std::uint32_t>(i))], --l)
    chain_.push_back(static_cast<std::uint32_t>(i));
  for (std::size_t l = 1; l <= s; ++l) {
    appendTailCells(levels_.record[at(l, chain_.back())].tail());
    chain_.pop_back();
  }
  std::size_t next = 0;
  if (record) {
    extendWalk(record->tail());
    next = s + 1;
  }
  walk(next);
}

void Joiner::walk(std::size_t first) {
  Walk& w = walk_;
  if (w.frames.size() < steps_) w.frames.resize(steps_);  // only inputs with odd rows come here
  auto open = [&](std::size_t t) {
    Walk::Frame& frame = w.frames[t];
    frame.cellsMark = w.cells.size();
    frame.lineMark = w.line.size();
    frame.matches = Index::Matches();
    ++leftRows_[t];
    const RunStep& step = plan_.steps[t];
    if (w.cells.size() < step.leftNeeds) return;
    for (auto [x, y] : step.same.of(plan_.samePositions))
      if (w.cells[x] != w.cells[y]) return;
    const std::size_t keySize = step.key.size();
    const std::uint32_t* keyLeft = plan_.keyLeft.data() + step.key.begin;
    for (std::size_t k = 0; k < keySize; ++k) keyCells_[k] = w.cells[keyLeft[k]];
    const std::span<const std::string_view> key(keyCells_.data(), keySize);
    frame.matches = step.index->find(key, hashCells(key));
  };
  std::size_t t = first;
  open(t);
  for (;;) {
    Walk::Frame& frame = w.frames[t];
    if (frame.matches.empty()) {
      if (t == first) return;
      --t;
      continue;
    }
    const Record record = frame.matches.next();
    ++rows_[t];
    w.cells.resize(frame.cellsMark);
    w.line.resize(frame.lineMark);
    if (t + 1 == steps_) {
      writeRow(w.line, record.tail());
      continue;
    }
    extendWalk(record.tail());
    open(++t);
  }
}

}  // namespace natjoin
