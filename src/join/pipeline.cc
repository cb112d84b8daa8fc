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

Joiner::Joiner(const Plan& plan, Diagnostics* warnings, std::size_t group)
    : plan_(plan),
      warnings_(warnings),
      group_(group),
      steps_(plan.steps.size()),
      cap_(std::clamp<std::size_t>(kEntries / (steps_ + 1), 1, kBatch)) {
  width_.assign(std::max<std::size_t>(steps_, 1), 0);
  carriedBase_.assign(width_.size(), 0);
  std::size_t carried = 0;
  for (std::size_t level = 1; level < steps_; ++level) {
    width_[level] = plan.steps[level - 1].carry.size();
    carriedBase_[level] = carried;
    carried += cap_ * width_[level];
  }
  carried_.resize(carried);
  parent_.resize(steps_ * cap_);
  root_.resize(steps_ * cap_);
  record_.resize(steps_ * cap_);
  hash_.resize(steps_ * cap_);
  ok_.resize(steps_ * cap_);
  state_.resize(steps_);
  chainAt_.resize(width_.size());
  lineEnd_.resize(width_.size());
  leftRows_.assign(steps_, 0);
  rows_.assign(steps_, 0);
  std::size_t key = 0;
  for (const RunStep& step : plan.steps) key = std::max(key, step.key.size());
  keyCells_.resize(key);
}

void Joiner::run(std::string_view text, ChunkSink& out) {
  out_ = &out;
  RowChecks checks(plan_.input, plan_.firstName, plan_.firstColumns, warnings_, group_);
  auto clear = [&] {
    rootCells_.clear();
    rootStart_.clear();
    rootWritten_.clear();
    rootWrittenAt_.clear();
    rootWrittenSize_.clear();
    rootText_.clear();
  };
  // Views into rootText_ are made once the batch is complete: it may move until then.
  auto seal = [&] {
    for (std::size_t r = 0; r < rootWritten_.size(); ++r)
      if (rootWrittenAt_[r] != std::string::npos)
        rootWritten_[r] =
            std::string_view(rootText_).substr(rootWrittenAt_[r], rootWrittenSize_[r]);
  };
  std::vector<std::string_view> moved;
  std::string_view line;
  while (readNextLine(text, line)) {
    ++firstRows_;
    std::size_t start = rootCells_.size();
    const RowScan scan = scanRowCells(line, rootCells_);
    const std::size_t n = rootCells_.size() - start;
    checks.check(line, std::span(rootCells_.data() + start, n), scan);
    const bool regular = n == plan_.firstColumns || steps_ == 0;
    if (!regular && !rootStart_.empty()) {
      // The rows before it are joined first, the fast way.
      moved.assign(rootCells_.begin() + start, rootCells_.end());
      rootCells_.resize(start);
      seal();
      runBatch();
      clear();
      rootCells_ = moved;
      start = 0;
    }
    rootStart_.push_back(static_cast<std::uint32_t>(start));
    if (scan.asWritten) {
      rootWritten_.push_back(scan.written);
      rootWrittenAt_.push_back(std::string::npos);
      rootWrittenSize_.push_back(0);
    } else {
      const std::size_t at = rootText_.size();
      appendRow(rootText_, std::span(rootCells_.data() + start, n));
      rootWritten_.emplace_back();
      rootWrittenAt_.push_back(at);
      rootWrittenSize_.push_back(rootText_.size() - at);
    }
    if (regular && steps_ > 0) prepare(0, static_cast<std::uint32_t>(rootStart_.size() - 1));
    if (!regular) {
      seal();
      chainDepth_ = 0;
      walkFrom(0, 0, nullptr);
      clear();
    } else if (rootStart_.size() == cap_) {
      seal();
      runBatch();
      clear();
    }
  }
  if (!rootStart_.empty()) {
    seal();
    runBatch();
    clear();
  }
}

void Joiner::runBatch() {
  chainDepth_ = 0;
  if (steps_ == 0) {
    for (std::string_view written : rootWritten_) writeRow(written, {});
    return;
  }
  state_[0].size = static_cast<std::uint32_t>(rootStart_.size());
  std::size_t s = 0;
  startStep(0);
  for (;;) {
    // A full next level, or the last entries of this one's input, run first.
    const bool full = advance(s);
    if (full || (s + 1 < steps_ && state_[s + 1].size > 0)) {
      startStep(++s);
      continue;
    }
    if (s == 0) break;
    state_[s].size = 0;  // its level is used up: the step before refills it
    chainDepth_ = std::min(chainDepth_, s);
    --s;
  }
}

void Joiner::prepare(std::size_t s, std::uint32_t i) {
  const RunStep& step = plan_.steps[s];
  const std::size_t at = s * cap_ + i;
  for (auto [x, y] : step.same.of(plan_.sameFrom))
    if (cellOf(s, i, x) != cellOf(s, i, y)) {
      ok_[at] = false;
      return;
    }
  ok_[at] = true;
  const std::size_t keySize = step.key.size();
  const CellSource* keyFrom = plan_.keyFrom.data() + step.key.begin;
  for (std::size_t k = 0; k < keySize; ++k) keyCells_[k] = cellOf(s, i, keyFrom[k]);
  hash_[at] = hashCells(std::span(keyCells_.data(), keySize));
  step.index->prefetchSlot(hash_[at]);
}

void Joiner::startStep(std::size_t s) {
  StepState& state = state_[s];
  // The first table's rows were prepared as they were read.
  if (s > 0)
    for (std::uint32_t i = 0; i < std::min<std::size_t>(state.size, kSlotAhead); ++i) prepare(s, i);
  state.cursor = 0;
  state.matches = Index::Matches();
}

bool Joiner::advance(std::size_t s) {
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
      if (state.cursor == state.size) return false;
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
        return true;
      }
      walkFrom(s, state.matchParent, &record);
      continue;
    }
    append(s + 1, state.matchParent, record);
    if (state_[s + 1].size == cap_) return true;
  }
}

void Joiner::append(std::size_t level, std::uint32_t parent, Record record) {
  const std::size_t i = state_[level].size++;
  const std::size_t at = level * cap_ + i;
  parent_[at] = parent;
  root_[at] = rootOf(level - 1, parent);
  record_[at] = record;
  const RunStep& step = plan_.steps[level - 1];
  const Carry* carry = plan_.carry.data() + step.carry.begin;
  std::string_view* to = carried_.data() + carriedBase_[level] + i * width_[level];
  const std::string_view* from =
      carried_.data() + carriedBase_[level - 1] + std::size_t{parent} * width_[level - 1];
  for (std::size_t k = 0; k < width_[level]; ++k)
    to[k] = carry[k].fromRecord ? record.cell(carry[k].index) : from[carry[k].index];
}

const std::string& Joiner::prefix(std::size_t level, std::uint32_t i) {
  // Rows in a run mostly share their chain but for the last levels: only the
  // levels that changed are written again.
  stack_.clear();
  std::size_t l = level;
  bool matched = false;
  for (;;) {
    if (l < chainDepth_ && chainAt_[l] == i) {
      matched = true;
      break;
    }
    stack_.push_back(i);
    if (l == 0) break;
    i = parent_[l * cap_ + i];
    --l;
  }
  const std::size_t from = matched ? l + 1 : 0;
  line_.resize(from == 0 ? 0 : lineEnd_[from - 1]);
  for (std::size_t at = from; at <= level; ++at) {
    const std::uint32_t e = stack_.back();
    stack_.pop_back();
    chainAt_[at] = e;
    line_ += at == 0 ? rootWritten_[e] : following(line_, record_[at * cap_ + e].tail());
    lineEnd_[at] = line_.size();
  }
  chainDepth_ = level + 1;
  return line_;
}

void Joiner::appendTailCells(std::string_view tail) {
  // A tail is the cells as a result line writes them, which read back the same.
  if (!tail.empty()) readRowCells(tail.substr(1), walkCells_);
}

void Joiner::extendWalk(std::string_view tail) {
  appendTailCells(tail);
  walkLine_ += following(walkLine_, tail);
}

void Joiner::walkFrom(std::size_t s, std::uint32_t parent, const Record* record) {
  walkLine_ = prefix(s, parent);
  // The chain's cells: the first table's row, then each record's.
  walkCells_.clear();
  const std::uint32_t root = rootOf(s, parent);
  const std::size_t end = root + 1 < rootStart_.size() ? rootStart_[root + 1] : rootCells_.size();
  walkCells_.assign(rootCells_.begin() + rootStart_[root], rootCells_.begin() + end);
  stack_.clear();
  for (std::size_t l = s, i = parent; l > 0; i = parent_[l * cap_ + i], --l)
    stack_.push_back(static_cast<std::uint32_t>(i));
  for (std::size_t l = 1; l <= s; ++l) {
    appendTailCells(record_[l * cap_ + stack_.back()].tail());
    stack_.pop_back();
  }
  std::size_t next = 0;
  if (record) {
    extendWalk(record->tail());
    next = s + 1;
  }
  walk(next);
}

void Joiner::walk(std::size_t first) {
  if (frames_.size() < steps_) frames_.resize(steps_);  // only inputs with odd rows come here
  auto open = [&](std::size_t t) {
    Frame& frame = frames_[t];
    frame.cellsMark = walkCells_.size();
    frame.lineMark = walkLine_.size();
    frame.matches = Index::Matches();
    ++leftRows_[t];
    const RunStep& step = plan_.steps[t];
    if (walkCells_.size() < step.leftNeeds) return;
    for (auto [x, y] : step.same.of(plan_.samePositions))
      if (walkCells_[x] != walkCells_[y]) return;
    const std::size_t keySize = step.key.size();
    const std::uint32_t* keyLeft = plan_.keyLeft.data() + step.key.begin;
    for (std::size_t k = 0; k < keySize; ++k) keyCells_[k] = walkCells_[keyLeft[k]];
    const std::span<const std::string_view> key(keyCells_.data(), keySize);
    frame.matches = step.index->find(key, hashCells(key));
  };
  std::size_t t = first;
  open(t);
  for (;;) {
    Frame& frame = frames_[t];
    if (frame.matches.empty()) {
      if (t == first) return;
      --t;
      continue;
    }
    const Record record = frame.matches.next();
    ++rows_[t];
    walkCells_.resize(frame.cellsMark);
    walkLine_.resize(frame.lineMark);
    if (t + 1 == steps_) {
      writeRow(walkLine_, record.tail());
      continue;
    }
    extendWalk(record.tail());
    open(++t);
  }
}

}  // namespace natjoin
