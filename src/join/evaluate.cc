#include "join/evaluate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "debug_assert.h"
#include "input/row_chunks.h"
#include "input/suggest.h"
#include "join/asked_columns.h"
#include "join/index.h"
#include "join/key.h"
#include "join/loose_match.h"
#include "join/pipeline.h"
#include "join/range.h"
#include "join/row_checks.h"
#include "parallel/chunk_plan.h"
#include "parallel/ordered_output.h"
#include "parallel/parallel_for.h"

namespace natjoin {

namespace {

// The words of a plan. A step joins the result so far with one named table:
// planned from the query as a QueryStep, its table indexed as an IndexBuild
// (shared by the steps that name the same table on the same columns), run by
// the pipeline as a RunStep (pipeline.h), reported as a StepReport. Each
// column of the result has a ColumnOrigin; a probe finds its cells at a
// CellSource (pipeline.h).

// Where a column of the result comes from: the first table (level 0) or the
// table of step level - 1, and the column's position there.
struct ColumnOrigin {
  std::uint32_t level;
  std::uint32_t column;
  std::uint64_t id() const { return std::uint64_t{level} << 32 | column; }
};

// One index to build: a table, the right side of the key it is probed on, and
// the cells its records keep. Its key lies in the query's arrays.
struct IndexBuild {
  const TableText* table;
  Range at;      // into Query::rightAt
  Range same;    // into Query::rightSame
  Range shared;  // into Query::rightShared
  std::size_t needs;
  std::vector<std::size_t> keep;
  bool warns = false;  // the first read of the table's rows: its rows' warnings
  Index* index = nullptr;
};

// One step as the query names it: its table, its index, and the left side of
// its key as positions in the result so far.
struct QueryStep {
  const TableText* table;
  std::uint32_t build;  // into Query::builds
  Range key;            // into Query::keyLeft
  Range same;           // into Query::leftSame
  Range names;          // into Query::names
  std::uint32_t leftNeeds;
};

// The columns of the result and, per step, its table and key, in arrays shared
// by all steps: a query naming a table 200,000 times costs a few words a step.
struct Query {
  const TableText* first = nullptr;
  const Renames* renames = nullptr;  // the tables' column names renamed
  tabla columns;
  std::vector<ColumnOrigin> originOf;  // per result column
  std::vector<QueryStep> steps;
  std::vector<IndexBuild> builds;
  std::vector<std::size_t> rightAt;
  std::vector<std::pair<std::size_t, std::size_t>> rightSame;
  std::vector<char> rightShared;
  std::vector<std::uint32_t> keyLeft;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> leftSame;
  std::vector<std::string_view> names;
};

// A table's column names and types, types possibly fewer (the rest are
// empty). A table file's names are used where they lie: a header may name a
// million columns.
struct ColumnList {
  Columns read;  // from a header line
  std::span<const std::string_view> names, types;
  std::string_view type(std::size_t c) const {
    return c < types.size() ? types[c] : std::string_view();
  }
};

void listColumns(const TableText& table, const Renames& renames, ColumnList& list) {
  if (table.header.empty() && !table.names.empty()) {
    list.read = Columns();
    list.names = renames.of(table, table.names);
    list.types = {};
    return;
  }
  list.read = readColumns(table.header);
  list.names = renames.of(table, list.read.names);
  list.types = list.read.types;
}

// The query of `input` planned with its columns renamed by `renames` and, when
// `on` is given, its steps meeting on those names alone. `ownIndexes`: every
// step probes an index of its own, which then says which of its rows that
// step matched.
Query planQuery(const Input& input, const Renames& renames, const OnNames* on,
                bool ownIndexes = false) {
  Query q;
  q.renames = &renames;
  q.first = input.find(input.queryNames.front());
  // At most a step per further name and an index per table: no room to spare.
  q.steps.reserve(input.tables.empty() ? 0 : input.queryNames.size() - 1);
  q.builds.reserve(std::min(input.queryNames.size(), input.tables.size()));
  // The result's names, taken over by q.columns at the end.
  NamePositions positions;
  auto add = [&](std::string_view name, std::string_view type, ColumnOrigin origin) {
    // Types are kept from the first that is written on: table files have none.
    if (!type.empty()) {
      while (q.columns.headerTypes().size() < q.originOf.size()) q.columns.addHeaderType({});
      q.columns.addHeaderType(type);
    }
    positions.add(name);
    q.originOf.push_back(origin);
  };
  ColumnList columns;
  if (q.first) {
    listColumns(*q.first, renames, columns);
    for (std::size_t c = 0; c < columns.names.size(); ++c)
      add(columns.names[c], columns.type(c), ColumnOrigin{0, narrow(c)});
  }
  std::unordered_map<std::string, std::uint32_t> buildOf;
  std::string shape;
  for (std::size_t n = 1; n < input.queryNames.size(); ++n) {
    const TableText* table = input.find(input.queryNames[n]);
    if (!table) continue;
    // Names are looked up in the result so far, so a step costs its own columns.
    listColumns(*table, renames, columns);
    JoinKey key = planKey(positions, columns.names, on);
    QueryStep step{table, 0, {}, {}, {}, narrow(key.leftNeeds)};
    step.key = append(q.keyLeft, key.left, narrow);
    step.same = append(q.leftSame, key.leftSame, [](std::pair<std::size_t, std::size_t> xy) {
      return std::pair(narrow(xy.first), narrow(xy.second));
    });
    step.names = append(q.names, key.names);
    const auto level = narrow(q.steps.size() + 1);
    for (std::size_t c = 0; c < table->columns; ++c)
      if (!key.sharedRight(c))
        add(columns.names[c], columns.type(c), ColumnOrigin{level, narrow(c)});
    // The table and the right side of its key name the index.
    shape.assign(reinterpret_cast<const char*>(&table), sizeof table);
    for (std::size_t p : key.right) shape += std::to_string(p) + ',';
    shape += '|';
    if (ownIndexes) shape += std::to_string(n) + '|';
    for (auto [x, y] : key.rightSame) shape += std::to_string(x) + '=' + std::to_string(y) + ',';
    auto [it, fresh] = buildOf.try_emplace(shape, narrow(q.builds.size()));
    if (fresh)
      q.builds.push_back(IndexBuild{table,
                                    append(q.rightAt, key.right),
                                    append(q.rightSame, key.rightSame),
                                    append(q.rightShared, key.rightShared),
                                    key.rightNeeds,
                                    {}});
    step.build = it->second;
    q.steps.push_back(step);
  }
  // A query may name hundreds of thousands of tables: no room to spare.
  q.keyLeft.shrink_to_fit();
  q.leftSame.shrink_to_fit();
  q.names.shrink_to_fit();
  q.rightAt.shrink_to_fit();
  q.rightSame.shrink_to_fit();
  q.rightShared.shrink_to_fit();
  q.originOf.shrink_to_fit();
  q.builds.shrink_to_fit();
  q.columns.setHeaders(positions.takeNames());
  q.columns.shrinkColumns();
  return q;
}

// What each index's records keep and each level's entries carry, so that every
// probe finds its cells in the entry it extends.
void layOut(Query& q, Plan& plan) {
  const std::size_t steps = q.steps.size();
  plan.steps.resize(steps);
  auto reads = [&](const QueryStep& step, auto&& fn) {
    for (std::uint32_t p : step.key.of(q.keyLeft)) fn(p);
    for (auto [x, y] : step.same.of(q.leftSame)) {
      fn(x);
      fn(y);
    }
  };
  // The last step that reads each cell of an earlier step's table.
  std::unordered_map<std::uint64_t, std::size_t> lastRead;
  // Per level: its cells that later steps read.
  std::unordered_map<std::size_t, std::vector<ColumnOrigin>> bornAt;
  for (std::size_t t = 0; t < steps; ++t)
    reads(q.steps[t], [&](std::uint32_t p) {
      const ColumnOrigin src = q.originOf[p];
      if (src.level == 0) return;
      auto [it, fresh] = lastRead.try_emplace(src.id(), t);
      if (fresh) {
        bornAt[src.level].push_back(src);
      } else {
        it->second = std::max(it->second, t);
      }
    });
  // Level l's entries carry the cells of levels 1..l that a step l or later reads.
  std::vector<ColumnOrigin> carried;                    // those of the level before
  std::unordered_map<std::uint64_t, std::uint32_t> at;  // and where each one is
  for (std::size_t t = 0; t < steps; ++t) {
    const QueryStep& planned = q.steps[t];
    RunStep& step = plan.steps[t];
    auto locate = [&](std::uint32_t p) {
      const ColumnOrigin src = q.originOf[p];
      return src.level == 0 ? CellSource{true, src.column} : CellSource{false, at.at(src.id())};
    };
    step.leftNeeds = planned.leftNeeds;
    // The plan's key and equalities lie where the query's do: it takes those over below.
    step.key = append(plan.keyFrom, planned.key.of(q.keyLeft), locate);
    step.same = append(plan.sameFrom, planned.same.of(q.leftSame),
                       [&](auto xy) { return std::pair(locate(xy.first), locate(xy.second)); });
    NATJOIN_ASSERT(step.key.begin == planned.key.begin && step.same.begin == planned.same.begin);
    step.carry = Range{narrow(plan.carry.size()), narrow(plan.carry.size())};
    if (t + 1 == steps) break;
    // The entries step t makes, at level t + 1.
    const std::size_t level = t + 1;
    std::vector<ColumnOrigin> next;
    std::unordered_map<std::uint64_t, std::uint32_t> nextAt;
    for (const ColumnOrigin& src : carried)
      if (lastRead.at(src.id()) >= level) {
        nextAt[src.id()] = narrow(next.size());
        next.push_back(src);
        plan.carry.push_back(Carry{false, at.at(src.id())});
      }
    if (auto born = bornAt.find(level); born != bornAt.end()) {
      std::vector<std::size_t>& keep = q.builds[planned.build].keep;
      for (const ColumnOrigin& src : born->second) {
        nextAt[src.id()] = narrow(next.size());
        next.push_back(src);
        auto k = std::find(keep.begin(), keep.end(), src.column);
        if (k == keep.end()) k = keep.insert(keep.end(), src.column);
        plan.carry.push_back(Carry{true, narrow(k - keep.begin())});
      }
    }
    step.carry.end = narrow(plan.carry.size());
    carried = std::move(next);
    at = std::move(nextAt);
  }
  plan.keyFrom.shrink_to_fit();
  plan.sameFrom.shrink_to_fit();
  // The positions themselves, in the same order: the plan takes the query's.
  plan.keyLeft = std::move(q.keyLeft);
  plan.samePositions = std::move(q.leftSame);
  plan.carry.shrink_to_fit();
}

// The columns of step t's two sides whose names nearly agree, if a pair does:
// most often a key spelt apart (ID and id, id and customer_id).
std::optional<NearPair> nearColumns(const Query& q, std::size_t t) {
  const QueryStep& step = q.steps[t];
  // The left side is the result's columns of levels 0 to t, which come first.
  std::vector<NamedColumn> left;
  const std::vector<std::string_view>& names = q.columns.headers();
  for (std::size_t p = 0; p < names.size() && q.originOf[p].level <= t; ++p) {
    const std::uint32_t level = q.originOf[p].level;
    left.push_back({names[p], level == 0 ? q.first->name : q.steps[level - 1].table->name});
  }
  std::vector<NamedColumn> right;
  const Columns own = columnsOf(*step.table);
  for (std::string_view name : q.renames->of(*step.table, own.names))
    right.push_back({name, step.table->name});
  return nearPair(left, right);
}

// Warns of each step whose sides share no column, before anything is joined:
// with the rows of the result so far where they are known then (the first
// table's, an empty result's, and after steps that pair every row), so that
// the warning can say what the step will give.
void warnNoSharedColumns(const Input& input, const Query& q, bool firstStreamed, Diagnostics& d) {
  // A streamed first table's rows are not known before they stream.
  std::optional<std::uint64_t> left = q.first ? q.first->rows : 0;
  if (firstStreamed) left.reset();
  // The left side has columns once the first table does or a step added some.
  bool leftColumns = q.first && q.first->columns != 0;
  for (std::size_t t = 0; t < q.steps.size(); ++t) {
    const QueryStep& step = q.steps[t];
    const std::uint64_t right = step.table->rows;
    const bool product = step.names.empty();
    if (product && step.table->columns != 0 && leftColumns) {
      const std::size_t at = input.queryOffset;
      d.warn(at, at, [&] {
        notice::NoSharedColumn n{noticeText(step.table->name), right,
                                 t == 0 && q.first ? noticeText(q.first->name) : std::string(),
                                 left};
        // Names kept apart by --on are no near pair.
        if (const auto pair = nearColumns(q, t); pair && pair->left != pair->right)
          n.near.emplace(noticeText(pair->left), noticeText(pair->right));
        return n;
      });
    }
    leftColumns = leftColumns || step.table->columns != 0;
    // An empty result stays empty; a product is known while it fits.
    std::uint64_t rows = 0;
    if (left && *left == 0) continue;
    if (product && left && !__builtin_mul_overflow(*left, right, &rows)) {
      left = rows;
    } else {
      left.reset();
    }
  }
}

// For --explain, after the run: the first step that gave no rows from rows on
// both sides, looked at again with keys compared loosely.
void lookLoosely(const Query& q, const Plan& plan, const SpentInput* spent,
                 std::vector<StepReport>& steps) {
  NATJOIN_ASSERT(steps.size() == q.steps.size());
  std::size_t t = 0;
  while (t < steps.size() && steps[t].rows != 0) ++t;
  if (t == steps.size() || steps[t].leftRows == 0 || steps[t].rightRows == 0 ||
      steps[t].columns.empty())
    return;
  std::vector<LooseStep> loose;
  for (std::size_t s = 0; s <= t; ++s) {
    const QueryStep& planned = q.steps[s];
    const IndexBuild& build = q.builds[planned.build];
    loose.push_back(LooseStep{planned.table, planned.key.of(plan.keyLeft),
                              planned.same.of(plan.samePositions), planned.leftNeeds,
                              build.at.of(q.rightAt), build.same.of(q.rightSame),
                              build.shared.of(q.rightShared), build.needs});
  }
  steps[t].looseRows = looseMatches(*q.first, loose, plan.bare, spent);
}

// The phases of a run, in order: plan, index, stream, report.

// The plan phase's work: the query's steps, and what every index and level holds.
// A run's names resolved: its renames and the names its steps meet on.
struct AskedNames {
  AskedNames(const Input& input, const JoinSettings& settings)
      : renames(input, settings.renames, error) {
    if (!settings.on.empty()) on.emplace(settings.on);
  }
  std::optional<UnknownName> error;  // before renames, which set it
  Renames renames;
  std::optional<OnNames> on;
  const OnNames* onNames() const { return on ? &*on : nullptr; }
};

// The run's names, which a caller has checked: one it did not is an error.
const AskedNames& checked(const AskedNames& names) {
  if (names.error) throw std::invalid_argument("a table or column the run names does not exist");
  return names;
}

struct Planned {
  Query query;
  Plan plan;
  bool firstStreamed = false;  // the first table's rows come from a row source
};

// Plans the query of `input` over the text `text` its tables lie in.
Planned planRun(std::string_view text, const Input& input, const AskedNames& names,
                const JoinSettings& settings) {
  Planned p{planQuery(input, checked(names).renames, names.onNames(), settings.keepRight), {}};
  layOut(p.query, p.plan);
  p.plan.input = text;
  p.plan.bare = input.bare;
  p.plan.plainRows = input.bare == BareCells::kReadBack && settings.format &&
                     !settings.format->encoder()->plainEol().empty();
  if (p.query.first) {
    p.plan.firstName = p.query.first->name;
    p.plan.firstColumns = p.query.first->columns;
  }
  return p;
}

// Whether the index of a table of `rows` rows in `bytes` keeps its records'
// tails spelt, in a run whose first table has `firstRows` (none known: a
// streamed one, which is large). A record spelt once and written in many
// rows saves its spelling each time; one in few rows saves little. The index
// grows by about its table's size, which a table that fits in the cache
// pays for and a larger one, probed at random, does not.
bool keepsSpelt(std::optional<std::size_t> firstRows, std::size_t rows, std::size_t bytes) {
  constexpr std::size_t kRowsPerRecord = 8;
  constexpr std::size_t kCachedBytes = std::size_t{8} << 20;
  return bytes <= kCachedBytes && (!firstRows || *firstRows / kRowsPerRecord >= rows);
}

// The index phase: builds every step's index, the threads shared out among
// them by the size of their tables, and points the plan's steps at them. A
// table's rows warn on their first read; the plan's warnings follow them.
std::vector<std::optional<Index>> buildIndexes(std::string_view text, const Input& input,
                                               Planned& p, const JoinSettings& settings,
                                               Report* report) {
  Query& q = p.query;
  std::vector<char> checked(input.tables.size(), 0);  // per table: its rows warned already
  auto firstRead = [&](const TableText* t) {
    return !std::exchange(checked[input.byName.at(t->name)], 1);
  };
  if (q.first) firstRead(q.first);  // its rows are checked as they stream
  for (IndexBuild& build : q.builds) build.warns = firstRead(build.table);
  // A collector per thread: each builds its indexes one after another, so
  // every table's warnings still come in the order of its rows.
  std::vector<Diagnostics> buildWarnings(report ? settings.threads : 0);
  std::vector<std::optional<Index>> built(q.builds.size());
  std::size_t indexed = 0, indexedRows = 0;
  for (const IndexBuild& build : q.builds) {
    indexed += build.table->body.size();
    indexedRows += build.table->rows;
  }
  const unsigned builders = indexBuilders(settings.threads, indexed, settings.aloneBytes);
  std::optional<std::size_t> firstRows;
  if (q.first && !p.firstStreamed) firstRows = q.first->rows;
  parallelFor(q.builds.size(), builders, [&](std::size_t b, unsigned worker) {
    NATJOIN_ASSERT(worker < builders);
    IndexBuild& build = q.builds[b];
    const TableText& table = *build.table;
    const IndexKey side{build.at.of(q.rightAt), build.same.of(q.rightSame),
                        build.shared.of(q.rightShared), build.needs};
    Diagnostics* warnings = report && build.warns ? &buildWarnings[worker] : nullptr;
    const bool spelt = p.plan.spelledTails && keepsSpelt(firstRows, table.rows, table.body.size());
    built[b].emplace(text, table.name, table.body, table.rows, table.columns, side, build.keep,
                     warnings, table.offset, indexShare(table.rows, indexedRows, builders),
                     input.bare, p.plan.plainRows, spelt ? settings.format : nullptr);
  });
  for (std::size_t b = 0; b < q.builds.size(); ++b) {
    if (settings.keepRight) built[b]->keepMatched();
    q.builds[b].index = &*built[b];
  }
  for (std::size_t t = 0; t < q.steps.size(); ++t)
    p.plan.steps[t].index = q.builds[q.steps[t].build].index;
  if (report) {
    for (Diagnostics& w : buildWarnings) report->diagnostics.merge(std::move(w));
    warnNoSharedColumns(input, q, p.firstStreamed, report->diagnostics);
  }
  return built;
}

// Writes the result's header line, in the result's spelling.
void writeResultHeader(Writer& out, const tabla& columns, const JoinSettings& settings) {
  if (settings.format) {
    settings.format->writeHeader(out, columns);
  } else {
    writeHeader(out, columns, settings.eol, settings.blankLine);
  }
}

// What one thread of the stream phase works with: its joiner, which keeps its
// counts, and the warnings of the rows it joined.
class JoinThread {
 public:
  JoinThread(const Plan& plan, const JoinSettings& settings, bool warn, std::size_t group)
      : joiner_(plan, settings, warn ? &warnings_ : nullptr, group) {}

  // Joins chunk c of `chunks`, whole rows of the first table, into `sink`;
  // counts it when `progress` is given. `bytes`: the chunk's bytes count as
  // joined (else the caller counts the bytes its rows were read from).
  // Returns where the chunk ends (RowChunks::piecesOf()).
  const char* join(const RowChunks& chunks, std::size_t c, ChunkSink& sink, Progress* progress,
                   bool bytes) {
    const char* const end = chunks.piecesOf(c, pieces_);
    if (pieces_.empty()) return end;
    const std::uint64_t rowsBefore = resultRows();
    joiner_.run(pieces_, sink);
    if (!progress) return end;
    if (bytes) {
      std::size_t size = 0;
      for (const RowPart& piece : pieces_) size += piece.rows.size();
      progress->joined.fetch_add(size, std::memory_order_relaxed);
    }
    progress->rows.fetch_add(resultRows() - rowsBefore, std::memory_order_relaxed);
    return end;
  }

  // Joins one row of the result so far after step level - 1 through the later steps.
  void joinRow(std::size_t level, std::string_view line, std::span<const std::string_view> cells,
               ChunkSink& sink) {
    joiner_.runRow(level, line, cells, sink);
  }

  const Joiner& joiner() const { return joiner_; }
  Diagnostics& warnings() { return warnings_; }

 private:
  // The rows the joiner has written so far.
  std::uint64_t resultRows() const {
    return joiner_.rows().empty() ? joiner_.firstRows() : joiner_.rows().back();
  }

  Diagnostics warnings_;  // before the joiner, which points at it
  Joiner joiner_;
  std::vector<RowPart> pieces_;  // of the chunk being joined
};

using JoinThreads = std::vector<std::unique_ptr<JoinThread>>;

// The first table's rows as the stream phase takes them, a block at a time:
// its body held whole as one block, or the blocks of a row source.
class FirstRows {
 public:
  FirstRows(std::string_view text, const TableText& first, RowSource* source,
            const SpentInput* spent)
      : text_(text), first_(first), source_(source), spent_(source ? nullptr : spent) {}

  bool next(RowSource::Block& block) {
    if (source_) return source_->next(block);
    if (std::exchange(given_, true)) return false;
    block.pieces.assign(1, first_.body);
    block.offsets.assign(1, static_cast<std::size_t>(first_.body.data() - text_.data()));
    return true;
  }
  // Places the warnings about the block given last where they outlive it.
  void settle(JoinThreads& joins) const {
    if (!source_) return;
    for (auto& j : joins) source_->settle(j->warnings());
  }
  // The bytes the progress meter counts: held rows' or the source's.
  std::size_t totalBytes() const { return source_ ? source_->totalBytes() : first_.body.size(); }
  std::size_t bytesRead() const { return source_ ? source_->bytesRead() : 0; }
  bool streamed() const { return source_ != nullptr; }
  // What to tell of held rows once joined, when the input gives them back; else null.
  const SpentInput* spent() const { return spent_; }
  // The held rows.
  std::string_view held() const { return first_.body; }

 private:
  std::string_view text_;
  const TableText& first_;
  RowSource* source_;
  const SpentInput* spent_;  // the input's, for held rows
  bool given_ = false;
};

// The stream phase: joins the rows of `first` through every step on up to
// `threads` threads and writes the result rows to `out`, in the order of the
// fold, a block of rows at a time. Returns the threads' state, for the report.
JoinThreads streamFirstTable(const Plan& plan, const TableText& first, FirstRows& rows, Writer& out,
                             const JoinSettings& settings, unsigned threads, bool warn) {
  JoinThreads joins;
  joins.push_back(std::make_unique<JoinThread>(plan, settings, warn, first.offset));
  ChunkSink direct = OrderedOutput::direct(out);
  Progress* progress = settings.progress;
  if (progress) progress->firstBytes.store(rows.totalBytes(), std::memory_order_relaxed);
  // A streamed table counts the bytes its source read, not the rows' own.
  const bool rowBytes = !rows.streamed();
  std::size_t read = 0;
  auto countRead = [&] {
    if (!progress || !rows.streamed()) return;
    const std::size_t now = rows.bytesRead();
    progress->joined.fetch_add(now - read, std::memory_order_relaxed);
    read = now;
  };
  // Output through the direct sink, counted as it goes.
  std::uint64_t written = out.written();
  auto countWritten = [&] {
    if (!progress) return;
    progress->written.fetch_add(out.written() - written, std::memory_order_relaxed);
    written = out.written();
  };
  const ChunkSettings chunking{threads, settings.aloneBytes, settings.splitEverything,
                               progress != nullptr};
  // Held rows the input gives back once joined, a quarter of a streamed block at a time.
  const SpentInput* spent = rows.spent();
  const std::size_t spentBytes = streamBlockBytes(threads) / 4;
  auto joinAlone = [&](std::span<const RowPart> parts, std::size_t size) {
    if (spent) size = std::min(size, spentBytes);
    const RowChunks chunks(parts, size);
    for (std::size_t c = 0; c < chunks.count(); ++c) {
      const char* const end = joins[0]->join(chunks, c, direct, progress, rowBytes);
      countWritten();
      spendUpTo(spent, rows.held(), end);
    }
  };
  bool sampled = false;
  double perByte = 1;
  // One for every block: its pool of buffers is used again, not made anew.
  std::optional<OrderedOutput> ordered;
  RowSource::Block block;
  std::vector<RowPart> parts;
  while (rows.next(block)) {
    parts.clear();
    for (std::size_t k = 0; k < block.pieces.size(); ++k)
      parts.push_back(RowPart{block.pieces[k], block.offsets[k]});
    if (!sampled && !parts.empty()) {
      // A few rows first, alone, to size the chunks by the output they give.
      sampled = true;
      RowPart& part = parts.front();
      std::size_t sample = 0;
      for (std::size_t r = 0, n = sampleRows(chunking); r < n && sample < part.rows.size(); ++r)
        sample = lineStartFrom(part.rows, sample + 1);
      const std::uint64_t before = out.written();
      const RowPart head{part.rows.substr(0, sample), part.offset};
      if (sample) joinAlone(std::span(&head, 1), sample);
      perByte = outputPerByte(sample, out.written() - before);
      part = RowPart{part.rows.substr(sample), part.offset + sample};
    }
    std::size_t bytes = 0;
    for (const RowPart& part : parts) bytes += part.rows.size();
    const ChunkPlan cut = planChunks(bytes, perByte, chunking);
    if (cut.alone) {
      joinAlone(parts, cut.size);
    } else {
      const RowChunks chunks(parts, cut.size);
      while (joins.size() < threads)
        joins.push_back(std::make_unique<JoinThread>(plan, settings, warn, first.offset));
      if (!ordered) ordered.emplace(out, progress ? &progress->written : nullptr);
      const std::size_t count = chunks.count();
      const unsigned workers =
          static_cast<unsigned>(std::min<std::size_t>(std::max(cut.workers, 1u), count));
      // Held rows are one part, the first table's body after the sample.
      NATJOIN_ASSERT(!spent || parts.size() == 1);
      SpentGroups given(spent, rows.held(), count, spentBytes / std::max<std::size_t>(cut.size, 1));
      ordered->run(count, workers, [&](std::size_t c, ChunkSink& sink, unsigned worker) {
        NATJOIN_ASSERT(worker < joins.size());
        given.done(c, joins[worker]->join(chunks, c, sink, progress, rowBytes));
      });
      written = out.written();
    }
    rows.settle(joins);
    countRead();
  }
  return joins;
}

// The rows of step t's table that matched no row of its left side, each as a
// row of the result so far after the step: the left side's columns missing but
// those the step joins on, which take the row's cells.
class UnmatchedRows {
 public:
  // The query's key positions lie in `plan` now.
  UnmatchedRows(const Query& q, const Plan& plan, std::size_t t) : q_(q), t_(t), bare_(plan.bare) {
    const QueryStep& step = q.steps[t];
    const IndexBuild& build = q.builds[step.build];
    at_ = build.at.of(q.rightAt);
    same_ = build.same.of(q.rightSame);
    needs_ = build.needs;
    // Per column of the result after the step: the table's column it takes, or none.
    const auto level = static_cast<std::uint32_t>(t + 1);
    for (std::size_t p = 0; p < q.originOf.size() && q.originOf[p].level <= level; ++p)
      from_.push_back(q.originOf[p].level == level ? q.originOf[p].column : kNone);
    const auto left = step.key.of(plan.keyLeft);
    for (std::size_t k = 0; k < left.size(); ++k) from_[left[k]] = narrow(at_[k]);
    // A name the left side repeats: every column of it takes the row's cell.
    for (auto [x, y] : step.same.of(plan.samePositions)) from_[x] = from_[y];
    keyCells_.resize(at_.size());
  }

  // Calls fn(line, cells) for each row of the table that matched nothing, in
  // the table's order.
  template <class Fn>
  void each(Fn&& fn) {
    const TableText& table = *q_.steps[t_].table;
    const Index& index = *q_.builds[q_.steps[t_].build].index;
    std::string_view body = table.body, line;
    while (readNextLine(body, line)) {
      cells_.clear();
      scanRowCells(line, cells_, bare_);
      if (holdsKey(cells_, needs_, same_)) {
        for (std::size_t k = 0; k < at_.size(); ++k) keyCells_[k] = cells_[at_[k]];
        if (index.matched(keyCells_, hashCells(keyCells_))) continue;
      }
      row_.clear();
      text_.clear();
      auto add = [&](std::string_view cell, bool present) {
        if (!row_.empty()) text_ += ',';
        row_.push_back(present ? cell : kMissingCell);
        if (present) appendCell(text_, cell, bare_);
      };
      // The left side's columns, then the table's own, as many as the row has.
      for (std::size_t p = 0; p < from_.size(); ++p) {
        const std::uint32_t c = from_[p];
        if (c < cells_.size()) {
          add(cells_[c], true);
        } else if (q_.originOf[p].level <= t_) {
          add({}, false);
        }
      }
      // Cells past the table's columns follow, as a record's tail has them.
      for (std::size_t c = table.columns; c < cells_.size(); ++c) add(cells_[c], true);
      fn(std::string_view(text_), std::span<const std::string_view>(row_));
    }
  }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  const Query& q_;
  std::size_t t_;
  BareCells bare_;
  std::span<const std::size_t> at_;
  std::span<const std::pair<std::size_t, std::size_t>> same_;
  std::size_t needs_ = 0;
  std::vector<std::uint32_t> from_;
  std::vector<std::string_view> keyCells_, cells_, row_;
  std::string text_;
};

// The full join's last phase, after the stream: each step's unmatched rows,
// step by step, joined through the later steps (which mark what they match).
void writeUnmatchedRows(const Planned& p, JoinThreads& joins, Writer& out,
                        const JoinSettings& settings, bool warn) {
  if (joins.empty()) joins.push_back(std::make_unique<JoinThread>(p.plan, settings, warn, 0));
  ChunkSink direct = OrderedOutput::direct(out);
  for (std::size_t t = 0; t < p.query.steps.size(); ++t) {
    UnmatchedRows rows(p.query, p.plan, t);
    rows.each([&](std::string_view line, std::span<const std::string_view> cells) {
      joins[0]->joinRow(t + 1, line, cells, direct);
    });
  }
}

// The report phase: the stream's warnings, after the index phase's, and the
// counts of every step summed over the threads.
void fillReport(const Planned& p, JoinThreads& joins, const JoinSettings& settings,
                Report& report) {
  const Query& q = p.query;
  for (auto& j : joins) report.diagnostics.merge(std::move(j->warnings()));
  report.firstTable = q.first ? q.first->name : std::string_view();
  for (const auto& j : joins) report.firstRows += j->joiner().firstRows();
  report.steps.clear();
  if (!settings.explain) return;
  for (std::size_t t = 0; t < q.steps.size(); ++t) {
    const QueryStep& planned = q.steps[t];
    StepReport step;
    step.rightRows = p.plan.steps[t].index->rows();
    for (const auto& j : joins) {
      step.leftRows += j->joiner().leftRows()[t];
      step.rows += j->joiner().rows()[t];
    }
    step.left = t == 0 && q.first ? q.first->name : std::string_view();
    step.right = planned.table->name;
    const auto names = planned.names.of(q.names);
    step.columns.assign(names.begin(), names.end());
    report.steps.push_back(std::move(step));
  }
  // The loose look reads the first table again: not one that streamed.
  if (q.first && !p.firstStreamed) lookLoosely(q, p.plan, settings.spent, report.steps);
}

}  // namespace

void evaluate(std::string_view text, const Input& input, Writer& out, const JoinSettings& settings,
              const std::function<void()>& beforeResult, Report* report, RowSource* firstRows) {
  NATJOIN_ASSERT(settings.threads >= 1);
  const AskedNames names(input, settings);
  Planned p = planRun(text, input, names, settings);
  p.firstStreamed = firstRows != nullptr;
  NATJOIN_ASSERT(!firstRows || (p.query.first && p.query.first->body.empty()));
  // A selection spells the result's columns it keeps through the run's spelling.
  std::optional<SelectedFormat> selected;
  JoinSettings selecting;
  if (!settings.select.empty()) {
    std::optional<UnknownName> error;
    std::vector<std::size_t> positions = selectColumns(p.query.columns, settings.select, error);
    if (error) throw std::invalid_argument("a column the run selects does not exist");
    selected.emplace(p.query.columns, std::move(positions), settings.format, settings.eol,
                     settings.blankLine, input.bare);
    selecting = settings;
    selecting.format = &*selected;
  }
  const JoinSettings& run = selected ? selecting : settings;
  // Records keep their tails spelt where the result's spelling allows it:
  // most are in many rows. The first table's row opens every row.
  p.plan.spelledTails = run.format && run.format->piecewise() && p.plan.firstColumns > 0;
  const std::vector<std::optional<Index>> indexes = buildIndexes(text, input, p, run, report);
  // Every warning but the first table's rows' is known now, before the result.
  if (beforeResult) beforeResult();
  writeResultHeader(out, p.query.columns, run);
  JoinThreads joins;
  if (p.query.first) {
    FirstRows rows(text, *p.query.first, firstRows, settings.spent);
    joins = streamFirstTable(p.plan, *p.query.first, rows, out, run,
                             threadsForSteps(settings.threads, p.query.steps.size()),
                             report != nullptr);
  }
  if (run.keepRight) writeUnmatchedRows(p, joins, out, run, report != nullptr);
  if (report) fillReport(p, joins, run, *report);
}

void checkQuery(std::string_view text, const Input& input, const JoinSettings& settings,
                Report& report, const std::function<void()>& beforeResult) {
  const AskedNames names(input, settings);
  const Query q = planQuery(input, checked(names).renames, names.onNames());
  std::vector<char> checked(input.tables.size(), 0);
  std::vector<std::string_view> cells;
  auto checkRows = [&](const TableText* table) {
    if (std::exchange(checked[input.byName.at(table->name)], 1)) return;
    RowChecks checks(text, table->name, table->columns, &report.diagnostics, table->offset);
    std::string_view body = table->body, line;
    SpentInOrder spent(settings.spent, table->body);
    while (readNextLine(body, line)) {
      cells.clear();
      const RowScan scan = scanRowCells(line, cells, input.bare);
      checks.check(line, cells, scan);
      spent.readTo(body.data());
    }
  };
  // In the order a run finds them: the tables it indexes and the plan's, then
  // the first table's rows as they stream through the join.
  if (q.first) checked[input.byName.at(q.first->name)] = 1;
  for (const QueryStep& step : q.steps) checkRows(step.table);
  warnNoSharedColumns(input, q, false, report.diagnostics);
  if (beforeResult) beforeResult();
  if (q.first) {
    checked[input.byName.at(q.first->name)] = 0;
    checkRows(q.first);
  }
}

std::optional<UnknownName> unknownName(const Input& input, const JoinSettings& settings) {
  if (settings.renames.empty() && settings.select.empty()) return std::nullopt;
  const AskedNames names(input, settings);
  if (names.error || settings.select.empty() || input.queryNames.empty()) return names.error;
  const Query q = planQuery(input, names.renames, names.onNames());
  std::optional<UnknownName> error;
  selectColumns(q.columns, settings.select, error);
  return error;
}

}  // namespace natjoin
