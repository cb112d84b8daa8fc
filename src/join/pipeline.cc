/*
 * Streams the first table's rows through the join steps in batches and writes each joined line.
 * run() fills batch_, and runBatch() moves between the steps: advance() probes with the entries of
 * one level and puts the matches on the next, or writes them at the last step. An entry holds only
 * its parent's number, its record and the cells later keys need, so the start of a line is rebuilt
 * from its chain of parents and cached. Rows whose cells shift positions go through walk()
 * instead, one match at a time. Work found earlier is written before later work starts, which
 * keeps the rows in order.
 */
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
// Smaller than kSlotAhead, because the group hint reads ok_ and hash_, which prepare() fills
// kSlotAhead entries ahead.
constexpr std::size_t kGroupAhead = 8;

}  // namespace

Joiner::Joiner(const Plan& plan, const JoinSettings& settings, Diagnostics* warnings,
               std::size_t group)
    : plan_(plan),
      eol_(settings.eol),
      keepLeft_(settings.keepLeft),
      marking_(settings.keepRight),
      closeMissing_("," + std::string(settings.eol)),
      warnings_(warnings),
      group_(group),
      encoder_(settings.format ? settings.format->encoder() : nullptr),
      plainEol_(encoder_ ? encoder_->plainEol() : std::string_view()),
      rowEnd_(encoder_ ? encoder_->rowEnd() : std::string_view()),
      steps_(plan.steps.size()) {
  NATJOIN_ASSERT(!plan.spelledTails || (encoder_ && plan.firstColumns > 0));
  // With 255 steps this is 65536 / 256 = 256 entries, the upper limit; with 1023 steps it is 64.
  // However many steps there are, one entry remains.
  const std::size_t cap = std::clamp<std::size_t>(kEntries / (steps_ + 1), 1, kBatch);
  // Spelt tails need no marks: a plain one is spelt as it stands already.
  levels_.tracksPlain = plan.plainRows && !plan.spelledTails;
  walk_.bare = plan.bare;
  // lay() gives the plain marks room only if tracksPlain is set, so the flag has to come first.
  levels_.lay(plan, cap);
  hash_.resize(steps_ * cap);
  ok_.resize(steps_ * cap);
  state_.resize(steps_);
  for (PrefixCache* cache : {&prefix_, &spelt_}) {
    cache->entry.resize(levels_.width.size());
    cache->end.resize(levels_.width.size());
  }
  if (plan.spelledTails) {
    lastKept_ = steps_ > 0 && plan.steps.back().index->spelt();
    // A record on a level comes from the step before it, hence level - 1; level 0 holds the first
    // table's rows and has no index to ask.
    spelt_.kept.assign(levels_.width.size(), 0);
    for (std::size_t level = 1; level < levels_.width.size(); ++level)
      spelt_.kept[level] = plan.steps[level - 1].index->spelt();
  }
  leftRows_.assign(steps_, 0);
  rows_.assign(steps_, 0);
  // keyCells_ is one buffer for all steps, as wide as the widest key, and each use overwrites it.
  std::size_t key = 0;
  for (const RunStep& step : plan.steps) key = std::max(key, step.key.size());
  keyCells_.resize(key);
}

// Collects rows until the batch holds levels_.cap of them, joins it and starts afresh; what is
// left over is joined at the end. A row with the wrong number of cells is joined alone, since the
// plan's cell positions do not hold for it.
void Joiner::run(std::span<const RowPart> parts, ChunkSink& out) {
  out_ = &out;
  RootBatch& b = batch_;
  const BareCells bare = plan_.bare;
  std::vector<std::string_view> moved;
  std::string_view line;
  // A batch goes on from one part to the next: a table read as many short
  // parts is joined in batches as full as one read whole.
  for (const RowPart& part : parts) {
    std::string_view text = part.rows;
    RowChecks checks(text.data(), part.offset, plan_.firstName, plan_.firstColumns, warnings_,
                     group_);
    while (readNextLine(text, line)) {
      ++firstRows_;
      std::size_t start = b.cells.size();
      const RowScan scan = scanTableRowCells(line, b.cells, bare);
      const std::size_t n = b.cells.size() - start;
      checks.check(line, std::span(b.cells.data() + start, n), scan);
      // With no steps a row is only written out, so its number of cells does not matter.
      const bool regular = n == plan_.firstColumns || steps_ == 0;
      if (!regular && b.size() > 0) {
        // The rows before it are joined first, the fast way.
        moved.assign(b.cells.begin() + start, b.cells.end());
        // The scan has already put the odd row's cells behind the batch's. They are taken off
        // before the batch runs and become the start of the next one, so start falls to 0.
        b.cells.resize(start);
        b.seal();
        runBatch();
        b.clear();
        b.cells = moved;
        start = 0;
      }
      b.add(start, scan, plan_.plainRows, bare);
      if (regular && steps_ > 0) prepare(0, static_cast<std::uint32_t>(b.size() - 1));
      if (!regular) {
        b.seal();
        // Row numbers begin again at 0 with each batch, so a cached line for row 0 would be that
        // of an earlier row.
        forgetPrefixes(0);
        walkFrom(0, 0, nullptr);
        b.clear();
      } else if (b.size() == levels_.cap) {
        b.seal();
        runBatch();
        b.clear();
      }
    }
  }
  if (b.size() > 0) {
    b.seal();
    runBatch();
    b.clear();
  }
}

// Goes down and up the steps without recursion. If one row has 300 matches at the first of several
// steps and a level holds 256, the first 256 are taken through all later steps, then the first
// step goes on with the other 44 from its saved state.
void Joiner::runBatch() {
  forgetPrefixes(0);
  if (steps_ == 0) {
    for (std::size_t r = 0; r < batch_.size(); ++r)
      writeRow(batch_.written[r], {}, plainChain(0, static_cast<std::uint32_t>(r)));
    return;
  }
  state_[0].size = static_cast<std::uint32_t>(batch_.size());
  std::size_t s = 0;
  startStep(0);
  for (;;) {
    // A full next level, or the last entries of this one's input, run first.
    const Advanced advanced = plan_.spelledTails ? advance<true>(s) : advance<false>(s);
    // A step whose input is used up may still have entries waiting below it. Once they have run,
    // it is advanced again, finds nothing to do and hands control back up.
    if (advanced == Advanced::kNextFirst || (s + 1 < steps_ && state_[s + 1].size > 0)) {
      startStep(++s);
      continue;
    }
    if (s == 0) break;
    state_[s].size = 0;  // its level is used up: the step before refills it
    // The level's entry numbers are about to be given to new entries, so lines cached under them
    // no longer hold.
    forgetPrefixes(s);
    --s;
  }
}

// Works out an entry's hash ahead of its probe. When one of the step's equalities fails, ok_ is
// false and hash_ keeps an old value, so ok_ must be tested before hash_ is used.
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

// Prepares only the first kSlotAhead entries, as advance() prepares the one that far ahead of each
// it takes. With 20 entries, 0 to 15 are done here and 16 to 19 while entries 0 to 3 are probed.
void Joiner::startStep(std::size_t s) {
  StepState& state = state_[s];
  // The first table's rows were prepared as they were read.
  if (s > 0)
    for (std::uint32_t i = 0; i < std::min<std::size_t>(state.size, kSlotAhead); ++i) prepare(s, i);
  state.cursor = 0;
  state.matches = Index::Matches();
}

// Takes the entries of level s in turn until its input is used up or level s + 1 has to run first.
// Cursor, open matches and a held-back record all stay in state_[s], so the next call goes on
// where this one stopped. kSpeltTails must equal plan_.spelledTails.
template <bool kSpeltTails>
Joiner::Advanced Joiner::advance(std::size_t s) {
  StepState& state = state_[s];
  const RunStep& step = plan_.steps[s];
  const std::size_t base = at(s, 0);
  const std::size_t keySize = step.key.size();
  const CellSource* keyFrom = plan_.keyFrom.data() + step.key.begin;
  const bool last = s + 1 == steps_;
  // An irregular match was held back while level s + 1 still had entries. runBatch() returns to
  // this step only after emptying that level, so its turn has come.
  if (state.pending) {
    state.pending = false;
    walkFrom(s, state.pendingParent, &state.pendingRecord);
  }
  for (;;) {
    if (state.matches.empty()) {
      if (state.cursor == state.size) return Advanced::kInputUsed;
      NATJOIN_ASSERT(state.cursor < state.size && state.size <= levels_.cap);
      const std::uint32_t i = static_cast<std::uint32_t>(state.cursor++);
      // Slots are asked for well ahead, groups once their slot has arrived.
      if (s > 0 && i + kSlotAhead < state.size) prepare(s, i + kSlotAhead);
      const std::size_t ahead = i + kGroupAhead;
      if (ahead < state.size && ok_[base + ahead]) step.index->prefetchGroup(hash_[base + ahead]);
      ++leftRows_[s];
      if (!ok_[base + i]) {
        if (keepLeft_ && keepUnmatched(s, i)) return Advanced::kNextFirst;
        continue;
      }
      // The key is gathered again because prepare() has since used keyCells_ for entries further
      // on.
      for (std::size_t k = 0; k < keySize; ++k) keyCells_[k] = cellOf(s, i, keyFrom[k]);
      const std::span<const std::string_view> key(keyCells_.data(), keySize);
      state.matches = marking_ ? step.index->findMarking(key, hash_[base + i])
                               : step.index->find(key, hash_[base + i]);
      state.matchParent = i;
      if (state.matches.empty()) {
        if (keepLeft_ && keepUnmatched(s, i)) return Advanced::kNextFirst;
        continue;
      }
      if (last) {
        // Every match of the entry at once, after the same line.
        std::uint64_t rows = 0;
        if constexpr (kSpeltTails) {
          const std::string_view line = speltPrefix(s, i);
          do {
            writeSpelt(s, i, line, state.matches.next());
            ++rows;
          } while (!state.matches.empty());
        } else if (const std::string_view line = prefix(s, i); plainChain(s, i)) {
          do {
            const Record match = state.matches.template next<false>();
            writeRow(line, match.tail(), match.plain());
            ++rows;
          } while (!state.matches.empty());
        } else {
          // One cell in the chain that is not plain settles it for the whole row, so the matches'
          // own marks are not asked for.
          do {
            writeRow(line, state.matches.template next<false>().tail());
            ++rows;
          } while (!state.matches.empty());
        }
        rows_[s] += rows;
      }
      continue;
    }
    // With spelt tails, each index says whether its records keep them.
    const Record record = kSpeltTails ? state.matches.next() : state.matches.template next<false>();
    ++rows_[s];
    if (last) {
      if constexpr (kSpeltTails) {
        writeSpelt(s, state.matchParent, speltPrefix(s, state.matchParent), record);
      } else {
        writeRow(prefix(s, state.matchParent), record.tail(),
                 plainChain(s, state.matchParent) && record.plain());
      }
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
    if (state_[s + 1].size == levels_.cap) return Advanced::kNextFirst;
  }
}

// Gives each level a stretch of `carried`, cap times its width. With 256 entries and widths 2 and
// 3 for levels 1 and 2, level 2 starts at 512 and the total is 1280. Level 0 has width 0, so at
// level 1 each carried cell must come from the record.
void Joiner::Levels::lay(const Plan& plan, std::size_t entries) {
  cap = entries;
  const std::size_t steps = plan.steps.size();
  width.assign(std::max<std::size_t>(steps, 1), 0);
  carriedBase.assign(width.size(), 0);
  std::size_t cells = 0;
  for (std::size_t level = 1; level < steps; ++level) {
    width[level] = plan.steps[level - 1].carry.size();
    carriedBase[level] = cells;
    cells += cap * width[level];
  }
  carried.resize(cells);
  parent.resize(steps * cap);
  root.resize(steps * cap);
  record.resize(steps * cap);
  if (tracksPlain) plain.resize(steps * cap);
}

// Enters a match of entry `from` on the level above. The needed cells are copied down, as is the
// root, so that a later probe need not climb the chain. The record must be regular when it
// supplies a cell, which is why advance() turns irregular ones away before append().
void Joiner::Levels::set(std::size_t level, std::uint32_t i, std::uint32_t from, Record with,
                         const Carry* carry, bool parentPlain) {
  NATJOIN_ASSERT(level > 0 && i < cap && from < cap);
  const std::size_t e = at(level, i);
  parent[e] = from;
  if (tracksPlain) plain[e] = parentPlain && with.plain();
  root[e] = rootOf(level - 1, from);
  record[e] = with;
  std::string_view* to = carried.data() + carriedBase[level] + std::size_t{i} * width[level];
  const std::string_view* above =
      carried.data() + carriedBase[level - 1] + std::size_t{from} * width[level - 1];
  for (std::size_t k = 0; k < width[level]; ++k)
    to[k] = carry[k].fromRecord ? with.cell(carry[k].index) : above[carry[k].index];
}

// Does the work of set() for a left entry without a match. Cells carried from above keep their
// values, so a later step keyed on those alone can still match.
void Joiner::Levels::setMissing(std::size_t level, std::uint32_t i, std::uint32_t from, Record with,
                                const Carry* carry) {
  NATJOIN_ASSERT(level > 0 && i < cap && from < cap && with.missing());
  const std::size_t e = at(level, i);
  parent[e] = from;
  if (tracksPlain) plain[e] = false;  // its cells are missing
  root[e] = rootOf(level - 1, from);
  record[e] = with;
  std::string_view* to = carried.data() + carriedBase[level] + std::size_t{i} * width[level];
  const std::string_view* above =
      carried.data() + carriedBase[level - 1] + std::size_t{from} * width[level - 1];
  for (std::size_t k = 0; k < width[level]; ++k)
    to[k] = carry[k].fromRecord ? kMissingCell : above[carry[k].index];
}

// Pushes the deepest entry first and leaves level 0 out, so callers popping from the back get
// level 1 first. For entry 7 on level 2 with parent 3 it pushes 7, then 3.
void Joiner::Levels::chainOf(std::size_t level, std::uint32_t i, Chain& chain) const {
  for (; level > 0; i = parent[at(level, i)], --level) chain.push_back(i);
}

// Inlined into advance(), as it was before it told plain chains: a call a match costs.
[[gnu::always_inline]] inline void Joiner::append(std::size_t level, std::uint32_t parent,
                                                  Record record) {
  NATJOIN_ASSERT(level > 0 && level < steps_ && state_[level].size < levels_.cap);
  NATJOIN_ASSERT(parent < state_[level - 1].size);
  const auto i = state_[level].size++;
  const RunStep& step = plan_.steps[level - 1];
  NATJOIN_ASSERT(step.carry.size() == levels_.width[level]);
  levels_.set(level, i, parent, record, plan_.carry.data() + step.carry.begin,
              plainChain(level - 1, parent));
}

// Gives a left entry its one row with this table's cells missing. At the last step that row is
// written at once and the answer is false; otherwise it joins the next level, and true means that
// level is now full and must run.
bool Joiner::keepUnmatched(std::size_t s, std::uint32_t i) {
  const Record missing = plan_.steps[s].index->missingRecord();
  ++rows_[s];
  if (s + 1 == steps_) {
    if (plan_.spelledTails) {
      writeSpelt(s, i, speltPrefix(s, i), missing);
    } else {
      writeRow(prefix(s, i), missing.tail());
    }
    return false;
  }
  NATJOIN_ASSERT(state_[s + 1].size < levels_.cap);
  const auto e = state_[s + 1].size++;
  const RunStep& step = plan_.steps[s];
  levels_.setMissing(s + 1, e, i, missing, plan_.carry.data() + step.carry.begin);
  return state_[s + 1].size == levels_.cap;
}

// Builds the line up to an entry, keeping as much of the last line as it can. It climbs the
// parents until it meets an entry cached for its level; an entry has one parent, so all above that
// is the same too. If the last line ran through row 4, entry 9 and entry 20, then entry 21 under 9
// costs a cut at end[1] and one tail.
template <bool kSpelt>
const std::string& Joiner::PrefixCache::lineOf(std::size_t level, std::uint32_t i,
                                               const RootBatch& batch, const Levels& levels,
                                               Chain& chain, RowEncoder* spell) {
  NATJOIN_ASSERT(chain.empty());
  std::size_t l = level;
  bool matched = false;
  for (;;) {
    if (l < depth && entry[l] == i) {
      matched = true;
      break;
    }
    chain.push_back(i);
    if (l == 0) break;
    i = levels.parent[levels.at(l, i)];
    --l;
  }
  // When the asked entry is itself cached, `from` is level + 1: the line is cut back to that
  // entry's end and the loop adds nothing.
  const std::size_t from = matched ? l + 1 : 0;
  line.resize(from == 0 ? 0 : end[from - 1]);
  for (std::size_t on = from; on <= level; ++on) {
    const std::uint32_t e = chain.back();
    chain.pop_back();
    entry[on] = e;
    if constexpr (kSpelt) {
      // The first table's row has cells (Plan::firstColumns > 0): no tail opens the line.
      if (on > 0) {
        appendSpeltTail(levels.record[levels.at(on, e)], kept[on], *spell, line);
      } else if (!batch.plain.empty() && batch.plain[e]) {
        line += batch.written[e];  // plain cells are spelt as they stand (RowEncoder::plainEol)
      } else {
        spell->appendPiece(batch.written[e], true, line);
      }
    } else {
      line += on == 0 ? batch.written[e] : following(line, levels.record[levels.at(on, e)].tail());
    }
    end[on] = line.size();
  }
  NATJOIN_ASSERT(chain.empty());
  // Entries cached for deeper levels are dropped, because their text is no longer on the line.
  depth = level + 1;
  return line;
}

// The template's body stands in this source, so both forms are instantiated for callers that see
// only its declaration.
template const std::string& Joiner::PrefixCache::lineOf<false>(std::size_t, std::uint32_t,
                                                               const RootBatch&, const Levels&,
                                                               Chain&, RowEncoder*);
template const std::string& Joiner::PrefixCache::lineOf<true>(std::size_t, std::uint32_t,
                                                              const RootBatch&, const Levels&,
                                                              Chain&, RowEncoder*);

// Three missing cells have the tail ",,," and add three kMissingCell. Any other tail loses its
// leading comma before it is scanned; an empty one has none to lose and adds nothing.
void Joiner::Walk::addCells(const Record& record) {
  const std::string_view tail = record.tail();
  // A missing record's tail is a comma per cell.
  if (record.missing()) return cells.insert(cells.end(), tail.size(), kMissingCell), void();
  // A tail is the cells as a result line writes them, which read back the same.
  if (!tail.empty()) scanRowCells(tail.substr(1), cells, bare);
}

// Finds the matches of step t for the row as it stands, by positions in its actual cells. The
// marks record how long cells and line are now, so that each match can start from there. The frame
// stays without matches when the row is too short or its repeated columns differ.
Joiner::Walk::Frame& Joiner::Walk::open(std::size_t t, const RunStep& step, const Plan& plan,
                                        std::vector<std::string_view>& keyCells, bool mark) {
  Frame& frame = frames[t];
  frame.cellsMark = cells.size();
  frame.lineMark = line.size();
  frame.matches = Index::Matches();
  if (cells.size() < step.leftNeeds) return frame;
  for (auto [x, y] : step.same.of(plan.samePositions))
    if (cells[x] != cells[y]) return frame;
  const std::size_t keySize = step.key.size();
  const std::uint32_t* keyLeft = plan.keyLeft.data() + step.key.begin;
  for (std::size_t k = 0; k < keySize; ++k) keyCells[k] = cells[keyLeft[k]];
  const std::span<const std::string_view> key(keyCells.data(), keySize);
  frame.matches =
      mark ? step.index->findMarking(key, hashCells(key)) : step.index->find(key, hashCells(key));
  return frame;
}

// Moves one entry from the batch to the slow way by rebuilding its whole line and all its cells.
// With a record, the match at step s is already found and the walk starts after it; without one it
// starts at step 0, so s must then be 0.
void Joiner::walkFrom(std::size_t s, std::uint32_t parent, const Record* record) {
  walk_.start(prefix(s, parent), batch_.row(levels_.rootOf(s, parent)));
  // The chain's cells: the first table's row, then each record's.
  NATJOIN_ASSERT(chain_.empty());
  levels_.chainOf(s, parent, chain_);
  for (std::size_t l = 1; l <= s; ++l) {
    walk_.addCells(levels_.record[at(l, chain_.back())]);
    chain_.pop_back();
  }
  NATJOIN_ASSERT(chain_.empty());
  std::size_t next = 0;
  if (record) {
    walk_.extend(*record);
    next = s + 1;
  }
  walk(next);
}

// Tries the steps depth first, one frame each: forward after a match, back when a frame has none
// left, done when the frame of `first` runs dry. `first` must be below steps_, as its step is
// opened without a test.
void Joiner::walk(std::size_t first) {
  Walk& w = walk_;
  if (w.frames.size() < steps_) w.frames.resize(steps_);  // only inputs with odd rows come here
  auto open = [&](std::size_t t) {
    ++leftRows_[t];
    Walk::Frame& frame = w.open(t, plan_.steps[t], plan_, keyCells_, marking_);
    frame.unmatched = keepLeft_ && frame.matches.empty();
  };
  std::size_t t = first;
  open(t);
  for (;;) {
    Walk::Frame& frame = w.frames[t];
    if (frame.matches.empty() && !frame.unmatched) {
      if (t == first) return;
      --t;
      continue;
    }
    const Record record =
        frame.unmatched ? plan_.steps[t].index->missingRecord() : frame.matches.next();
    // Cleared at once, so that the missing record serves for a single row.
    frame.unmatched = false;
    ++rows_[t];
    // Cuts off this step's previous match and whatever deeper steps added behind it.
    w.rewind(frame);
    if (t + 1 == steps_) {
      writeRow(w.line, record.tail());
      continue;
    }
    w.extend(record);
    open(++t);
  }
}

// Joins a single row from step `level` on; `line` and `cells` must both describe the row as joined
// so far. Past the last step there is nothing to open, so the line is written as it is.
void Joiner::runRow(std::size_t level, std::string_view line,
                    std::span<const std::string_view> cells, ChunkSink& out) {
  out_ = &out;
  if (level == steps_) return writeRow(line, {});
  walk_.start(line, cells);
  walk(level);
}

}  // namespace natjoin
