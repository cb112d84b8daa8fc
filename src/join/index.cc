#include "join/index.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "input/scanner.h"
#include "join/row_checks.h"
#include "parallel/parallel_for.h"
#include "table/writer.h"

namespace natjoin {

namespace {

// Slots keep the hash's top bits above a group offset + 1 (a zero slot is empty).
constexpr int kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

std::uint32_t read32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

char* write32(char* p, std::uint64_t v) {
  if (v > 0xffffffffu) throw std::bad_alloc();  // a row or group beyond what a record holds
  const std::uint32_t w = static_cast<std::uint32_t>(v);
  std::memcpy(p, &w, 4);
  return p + 4;
}

// Whether n bytes at a and b are equal: short keys, the usual ones, without a call.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n <= 8) {
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  return std::memcmp(a, b, n) == 0;
}

// Whether the key cells stored at `p` equal `cells`; moves `p` past them.
bool sameKey(const char*& p, std::span<const std::string_view> cells) {
  for (std::string_view cell : cells) {
    const std::uint32_t size = read32(p);
    p += 4;
    if (size != cell.size() || !sameBytes(p, cell.data(), size)) return false;
    p += size;
  }
  return true;
}

std::size_t writtenSize(std::string_view cell, BareCells bare) {
  return cell.size() + (isBare(cell, bare) ? 0 : 2);
}

// Bytes written at their end, from malloc: room asked for ahead costs nothing
// until it is written, and more of it is had by realloc, which moves a large
// block's pages rather than copying its bytes.
class GrowingBytes {
 public:
  explicit GrowingBytes(std::size_t capacity) { grow(capacity); }
  ~GrowingBytes() { std::free(data_); }
  GrowingBytes(const GrowingBytes&) = delete;
  GrowingBytes& operator=(const GrowingBytes&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // `n` bytes more at the end, for the caller to write: where they begin.
  char* extend(std::size_t n) {
    if (n > capacity_ - size_) grow(std::max(size_ + n, capacity_ + capacity_ / 2));
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  // The bytes, the caller's to free.
  char* release() { return std::exchange(data_, nullptr); }

 private:
  void grow(std::size_t capacity) {
    capacity = std::max<std::size_t>(capacity, 64);
    char* p = static_cast<char*>(std::realloc(data_, capacity));
    if (!p) throw std::bad_alloc();
    data_ = p;
    capacity_ = capacity;
  }
  char* data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace

// Builds one part from the rows `each` hands it, in the table's order: they
// are grouped and sized as they come, then their records are written into
// their groups. While no key repeats, each group is written where it stays,
// and a part of distinct keys is built so. After a repeat, each record is
// made in the first pass and kept aside for the second where the part is
// small enough (`keepAside`) or keeps spelt tails; otherwise `each` hands
// the rows again and the records are made then.
class Index::Builder {
 public:
  Builder(const IndexKey& key, std::size_t columns, const std::vector<std::size_t>& keep,
          BareCells bare, bool markPlain, const ResultFormat* spelling, bool keepAside)
      : key_(key),
        columns_(columns),
        keep_(keep),
        bare_(bare),
        markPlain_(markPlain),
        spell_(spelling ? spelling->encoder() : nullptr),
        keepAside_(keepAside || spelling != nullptr),
        keyCells_(key.at.size()) {}

  // each(fn) calls fn(line, cells, holds) for each row in order; `holds` says
  // whether the row holds the key. Rows that do not are skipped. It is
  // called once, or twice where the records are not kept aside.
  // `bytes`: about the rows' bytes.
  template <class Each>
  void build(Part& part, std::size_t rows, std::size_t bytes, Each&& each) {
    // The rule known where each cell is spelt: a branch a cell cost 3% of an index's build.
    if (bare_ == BareCells::kNumbers)
      return buildSpelt<BareCells::kNumbers>(part, rows, bytes, each);
    buildSpelt<BareCells::kReadBack>(part, rows, bytes, each);
  }

 private:
  template <BareCells rule, class Each>
  void buildSpelt(Part& part, std::size_t rows, std::size_t bytes, Each& each) {
    constexpr std::uint32_t kNone = 0xffffffffu;
    part.slots.assign(std::bit_ceil(2 * rows + 2), 0);
    const std::size_t mask = part.slots.size() - 1;
    // First pass: group the rows and size the groups. Until the groups are
    // laid out, a slot holds the group's number + 1, and `heads` the key
    // cells of those not written in order.
    std::vector<std::uint32_t> groupOf;    // per row
    std::vector<std::uint64_t> groupAt;    // per group: where its key cells start (keyOf)
    std::vector<std::uint64_t> groupSize;  // per group: bytes of its records
    std::vector<char> heads;
    groupOf.reserve(rows);
    // Until a key is met a second time, every group is one row's record, and
    // the groups follow the table's order: each is written where it stays,
    // so that a part keyed by a column of distinct cells (a table's own key,
    // the usual case) is built in this one pass, nothing kept aside nor
    // copied. The rows before that second key are `inOrder`'s.
    GrowingBytes inOrder((spell_ ? 2 : 1) * bytes +
                         rows * (12 + 4 * key_.at.size() + 8 * keep_.size()));
    std::size_t inOrderRows = 0;  // and groups
    bool distinct = true;
    // Group g's key cells: written in order, or in `heads`.
    auto keyOf = [&](std::size_t g) {
      return (g < inOrderRows ? inOrder.data() : heads.data()) + groupAt[g];
    };
    each([&](std::string_view, std::vector<std::string_view>& cells, bool holds) {
      if (!holds) {
        groupOf.push_back(kNone);
        return;
      }
      for (std::size_t k = 0; k < key_.at.size(); ++k) keyCells_[k] = cells[key_.at[k]];
      const std::uint64_t h = hashCells(keyCells_);
      const std::uint64_t tag = h & ~kOffsetMask;
      std::size_t s = h & mask;
      std::size_t g;
      for (;; s = (s + 1) & mask) {
        std::uint64_t& slot = part.slots[s];
        if (slot == 0) {
          g = groupAt.size();
          slot = tag | (g + 1);
          std::size_t head = 4;
          for (std::string_view c : keyCells_) head += 4 + c.size();
          if (distinct) {  // its key cells are the ones written in order
            groupAt.push_back(inOrder.size() + 4);
          } else {
            groupAt.push_back(heads.size());
            for (std::string_view c : keyCells_) {
              char n[4];
              write32(n, c.size());
              heads.insert(heads.end(), n, n + 4);
              heads.insert(heads.end(), c.begin(), c.end());
            }
          }
          groupSize.push_back(head);
          break;
        }
        if ((slot & ~kOffsetMask) != tag) continue;
        const char* p = keyOf((slot & kOffsetMask) - 1);
        if (sameKey(p, keyCells_)) {
          g = (slot & kOffsetMask) - 1;
          distinct = false;
          break;
        }
      }
      if (g >= kNone) throw std::bad_alloc();
      groupOf.push_back(static_cast<std::uint32_t>(g));
      const bool regular = cells.size() == columns_;
      if (!distinct && !keepAside_) {
        groupSize[g] += 4 + (regular ? 8 * keep_.size() : 0) + tailBytes<rule>(cells);
        return;
      }
      // The record made here, where its size is needed, and kept for the
      // second pass: the rows are read once.
      makeTail<rule>(cells, regular);
      NATJOIN_ASSERT(tail_.size() == tailBytes<rule>(cells));
      const std::uint32_t said = tailWord<rule>(regular);
      const bool spelt = spell_ && !(said & Record::kPlain);  // a plain tail is its own spelling
      const std::size_t before = spelled_.size();
      if (spelt) spell_->appendPiece(tail_, false, spelled_);
      const std::size_t record = 4 + (regular ? 8 * keep_.size() : 0) + tail_.size() +
                                 (spelt ? 4 + (spelled_.size() - before) : 0);
      groupSize[g] += record;
      if (distinct) {
        char* const start = inOrder.extend(groupSize[g]);
        char* p = write32(start, 1);
        for (std::string_view c : keyCells_)
          p = std::copy(c.begin(), c.end(), write32(p, c.size()));
        p = writeRecord(p, said, refs_.data(), tail_, std::string_view(spelled_).substr(before));
        spelled_.resize(before);
        NATJOIN_ASSERT(p == start + groupSize[g]);
        ++inOrderRows;
        return;
      }
      if (spell_) spelledSize_.push_back(static_cast<std::uint32_t>(spelled_.size() - before));
      tails_ += tail_;
      tailSize_.push_back(said);
      if (regular) allRefs_.insert(allRefs_.end(), refs_.begin(), refs_.end());
    });

    // Lay out the groups: each one's count and key cells, then its records in order.
    std::size_t total = 0;
    for (std::size_t g = 0; g < groupAt.size(); ++g) {
      const std::size_t size = groupSize[g];
      groupSize[g] = total;  // from here on: where the group starts
      total += size;
    }
    if (total >= kOffsetMask) throw std::bad_alloc();
    for (std::uint64_t& slot : part.slots)
      if (slot != 0) slot = (slot & ~kOffsetMask) | (groupSize[(slot & kOffsetMask) - 1] + 1);
    if (distinct) {  // the groups are laid out already
      NATJOIN_ASSERT(inOrder.size() == total);
      part.groups.reset(inOrder.release());
      return;
    }
    part.groups.reset(static_cast<char*>(std::malloc(std::max<std::size_t>(total, 1))));
    if (!part.groups) throw std::bad_alloc();
    for (std::size_t g = 0; g < groupAt.size(); ++g) {
      char* p = write32(part.groups.get() + groupSize[g], 0);
      const char* head = keyOf(g);
      for (std::size_t k = 0; k < key_.at.size(); ++k) {
        const std::uint32_t n = read32(head);
        p = std::copy(head, head + 4 + n, p);
        head += 4 + n;
      }
      groupAt[g] = p - part.groups.get();  // from here on: where its next record goes
    }
    std::vector<char>().swap(heads);

    // Second pass: each row's record into its group; those written in order
    // are copied from there, past their group's count and key cells.
    // Where group g's next record goes, counted in the group.
    auto recordAt = [&](std::uint32_t g) {
      char* countAt = part.groups.get() + groupSize[g];
      write32(countAt, read32(countAt) + 1);
      return part.groups.get() + groupAt[g];
    };
    auto written = [&](std::uint32_t g, const char* end) { groupAt[g] = end - part.groups.get(); };
    const char* inOrderAt = inOrder.data();
    auto fromInOrder = [&](std::uint32_t g) {
      const char* record = inOrderAt + 4;
      for (std::size_t k = 0; k < key_.at.size(); ++k) record += 4 + read32(record);
      const std::size_t size = recordBytes(record);
      char* const to = recordAt(g);
      std::memcpy(to, record, size);
      written(g, to + size);
      inOrderAt = record + size;
    };
    if (!keepAside_) {  // The rows again, each one's record into its group.
      std::size_t r = 0, held = 0;
      each([&](std::string_view, std::vector<std::string_view>& cells, bool) {
        const std::uint32_t g = groupOf[r++];
        if (g == kNone) return;
        if (held++ < inOrderRows) return fromInOrder(g);
        const bool regular = cells.size() == columns_;
        makeTail<rule>(cells, regular);
        written(g, writeRecord(recordAt(g), tailWord<rule>(regular), refs_.data(), tail_));
      });
      assertFilled(groupAt, groupSize, total);
      NATJOIN_ASSERT(inOrderAt == inOrder.data() + inOrder.size());
      return;
    }

    // The records kept aside, each into its group.
    const char* spelledAt = spelled_.data();
    const char* tailAt = tails_.data();
    const std::uint32_t* refsAt = allRefs_.data();
    for (std::size_t r = 0, held = 0; r < groupOf.size(); ++r) {
      const std::uint32_t g = groupOf[r];
      if (g == kNone) continue;
      if (held++ < inOrderRows) {
        fromInOrder(g);
        continue;
      }
      const std::size_t aside = held - 1 - inOrderRows;
      const std::uint32_t said = tailSize_[aside];
      const std::size_t size = said & Record::kSizeMask;
      const std::size_t n = spell_ ? spelledSize_[aside] : 0;
      written(g, writeRecord(recordAt(g), said, refsAt, std::string_view(tailAt, size),
                             std::string_view(spelledAt, n)));
      if (!(said & Record::kIrregular)) refsAt += 2 * keep_.size();
      tailAt += size;
      spelledAt += n;
    }
    assertFilled(groupAt, groupSize, total);
    NATJOIN_ASSERT(inOrderAt == inOrder.data() + inOrder.size());
    NATJOIN_ASSERT(spelledAt == spelled_.data() + spelled_.size());
    NATJOIN_ASSERT(tailAt == tails_.data() + tails_.size());
    NATJOIN_ASSERT(refsAt == allRefs_.data() + allRefs_.size());
    std::string().swap(spelled_);
    std::vector<std::uint32_t>().swap(spelledSize_);
    std::string().swap(tails_);
    std::vector<std::uint32_t>().swap(tailSize_);
    std::vector<std::uint32_t>().swap(allRefs_);
  }

  // The bytes of the record writeRecord() wrote at `p`.
  std::size_t recordBytes(const char* p) const {
    const std::uint32_t said = read32(p);
    std::size_t size =
        4 + (said & Record::kIrregular ? 0 : 8 * keep_.size()) + (said & Record::kSizeMask);
    if (spell_ && !(said & Record::kPlain)) size += 4 + read32(p + size);
    return size;
  }

  // Each group's records end where the next group begins: no byte of the
  // groups, which are not cleared first, is left unwritten.
  static void assertFilled(const std::vector<std::uint64_t>& end,
                           const std::vector<std::uint64_t>& begin, std::size_t total) {
    for (std::size_t g = 0; g < end.size(); ++g)
      NATJOIN_ASSERT(end[g] == (g + 1 < begin.size() ? begin[g + 1] : total));
    static_cast<void>(end), static_cast<void>(begin), static_cast<void>(total);
  }

  // Writes a record at `p`: its size and flags `said`, the places of its kept
  // cells `refs` (a regular row's), its tail, and with a spelling the tail
  // spelt (`spelt`) unless it is plain; returns the byte after it. Inlined
  // into each pass: called there, it cost a build 1-2% more instructions.
  [[gnu::always_inline]] char* writeRecord(char* p, std::uint32_t said, const std::uint32_t* refs,
                                           std::string_view tail,
                                           std::string_view spelt = {}) const {
    p = write32(p, said);
    if (!(said & Record::kIrregular) && !keep_.empty()) {
      std::memcpy(p, refs, 8 * keep_.size());
      p += 8 * keep_.size();
    }
    p = std::copy(tail.begin(), tail.end(), p);
    if (spell_ && !(said & Record::kPlain))
      p = std::copy(spelt.begin(), spelt.end(), write32(p, spelt.size()));
    NATJOIN_ASSERT(spell_ || spelt.empty());
    return p;
  }

  // The first word of tail_'s record: its size, whether the row is irregular,
  // and whether its tail is plain cells, which the spellings that can write
  // as they stand (Record::plain), where the index marks them.
  template <BareCells rule>
  std::uint32_t tailWord(bool regular) const {
    const bool plain = regular && rule == BareCells::kReadBack && markPlain_ && plainCells(tail_);
    return static_cast<std::uint32_t>(tail_.size()) | (regular ? 0 : Record::kIrregular) |
           (plain ? Record::kPlain : 0);
  }

  // The bytes of the tail makeTail() makes of `cells`.
  template <BareCells rule>
  std::size_t tailBytes(const std::vector<std::string_view>& cells) const {
    std::size_t tail = 0;
    for (std::size_t c = 0; c < cells.size(); ++c)
      if (!key_.isShared(c)) tail += 1 + writtenSize(cells[c], rule);
    return tail;
  }

  // The row's cells outside the key as a result line writes them, into
  // tail_, and where its kept cells lie in it, into refs_ (regular rows).
  template <BareCells rule>
  void makeTail(const std::vector<std::string_view>& cells, bool regular) {
    tail_.clear();
    refs_.assign(2 * keep_.size(), 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (key_.isShared(c)) continue;
      tail_ += ',';
      if (regular) {
        // Kept cells are few: a scan of keep per cell costs less than a map.
        for (std::size_t k = 0; k < keep_.size(); ++k) {
          if (keep_[k] != c) continue;
          refs_[2 * k] =
              static_cast<std::uint32_t>(tail_.size() + (isBare(cells[c], rule) ? 0 : 1));
          refs_[2 * k + 1] = static_cast<std::uint32_t>(cells[c].size());
        }
      }
      appendCell(tail_, cells[c], rule);
    }
    if (tail_.size() > Record::kSizeMask) throw std::bad_alloc();
  }

  const IndexKey& key_;
  std::size_t columns_;
  const std::vector<std::size_t>& keep_;
  BareCells bare_;
  bool markPlain_;
  std::unique_ptr<RowEncoder> spell_;  // the run's piecewise spelling, when records keep one
  bool keepAside_;                     // records made in the first pass, kept for the second
  std::vector<std::string_view> keyCells_;
  std::string tail_;
  std::vector<std::uint32_t> refs_;
  // Between the passes, per row that holds the key, in order: its tail, its
  // size with the record's flags, its kept cells' places (refs_, regular rows
  // only), and with a spelling its spelt tail and that one's size.
  std::string spelled_;
  std::vector<std::uint32_t> spelledSize_;
  std::string tails_;
  std::vector<std::uint32_t> tailSize_;
  std::vector<std::uint32_t> allRefs_;
};

namespace {

// Rows indexed on one thread: below this, parts would cost more than they save.
constexpr std::size_t kRowsPerThread = std::size_t{1} << 14;
constexpr std::size_t kMaxParts = 64;
// A part of a table of up to this many bytes keeps its records aside between
// the passes (about its size again) rather than reading its rows twice.
// Assert builds (the sanitizers', the fuzz targets') read larger parts twice
// from 256 bytes, so that their tests and inputs take both ways.
#ifdef NATJOIN_ASSERTS
constexpr std::size_t kKeptAside = 256;
#else
constexpr std::size_t kKeptAside = std::size_t{32} << 20;
#endif

// The line that starts at byte `at` of `body`, as readNextLine gives it.
std::string_view lineAt(std::string_view body, std::size_t at) {
  std::string_view rest = body.substr(at), line;
  readNextLine(rest, line);
  return line;
}

}  // namespace

Index::Index(std::string_view input, std::string_view name, std::string_view body, std::size_t rows,
             std::size_t columns, const IndexKey& key, const std::vector<std::size_t>& keep,
             Diagnostics* warnings, std::size_t group, unsigned threads, BareCells bare,
             bool markPlain, const ResultFormat* spelling)
    : keep_(static_cast<std::uint32_t>(keep.size())), spelled_(spelling != nullptr) {
  // The missing record: laid out as a regular one, an empty field per cell of its tail.
  std::size_t fields = 0;
  for (std::size_t c = 0; c < columns; ++c) fields += !key.isShared(c);
  missing_.assign(4 + 8 * keep.size(), '\0');
  write32(missing_.data(), fields);
  missing_.append(fields, ',');
  if (spelling) {
    std::string spelt;
    spelling->encoder()->appendPiece(std::string_view(missing_).substr(missing_.size() - fields),
                                     false, spelt);
    char n[4];
    write32(n, spelt.size());
    missing_.append(n, 4);
    missing_ += spelt;
  }
  std::size_t parts = 1;
  while (parts * 2 <= std::min<std::size_t>(threads, kMaxParts) &&
         rows / (parts * 2) >= kRowsPerThread)
    parts *= 2;
  partMask_ = parts - 1;
  if (parts > 1) many_ = std::make_unique<Part[]>(parts);
  auto holds = [&](const std::vector<std::string_view>& cells) {
    return holdsKey(cells, key.needs, key.same);
  };

  // Rows are scanned by the run's rule: the row form of table files holds
  // texts between double quotes.
  if (parts == 1) {
    RowChecks checks(input, name, columns, warnings, group);
    Builder builder(key, columns, keep, bare, markPlain, spelling, body.size() <= kKeptAside);
    std::vector<std::string_view> cells;
    bool first = true;
    builder.build(one_, rows, body.size(), [&](auto&& fn) {
      std::string_view rest = body, line;
      while (readNextLine(rest, line)) {
        cells.clear();
        const RowScan scan = scanRowCells(line, cells, bare);
        if (first) {
          checks.check(line, cells, scan);
          ++rows_;
        }
        fn(line, cells, holds(cells));
      }
      first = false;
    });
    return;
  }

  // Split the rows among the parts by hash, a chunk of the body per task;
  // each chunk lists its rows' offsets per part, in order.
  const std::size_t chunks = std::size_t{threads} * 4;
  const std::size_t size = body.size() / chunks + 1;
  std::vector<std::vector<std::vector<std::uint64_t>>> lists(chunks);
  std::vector<Diagnostics> chunkWarnings(warnings ? chunks : 0);
  std::vector<std::size_t> chunkRows(chunks, 0);
  parallelFor(chunks, threads, [&](std::size_t c, unsigned) {
    std::vector<std::vector<std::uint64_t>>& mine = lists[c];
    mine.resize(parts);
    RowChecks checks(input, name, columns, warnings ? &chunkWarnings[c] : nullptr, group);
    std::vector<std::string_view> cells, keyCells(key.at.size());
    const std::size_t begin = lineStartFrom(body, c * size),
                      end = lineStartFrom(body, (c + 1) * size);
    std::string_view rest = body.substr(begin, end - begin), line;
    while (readNextLine(rest, line)) {
      ++chunkRows[c];
      cells.clear();
      const RowScan scan = scanRowCells(line, cells, bare);
      checks.check(line, cells, scan);
      if (!holds(cells)) continue;
      for (std::size_t k = 0; k < key.at.size(); ++k) keyCells[k] = cells[key.at[k]];
      const std::uint64_t h = hashCells(keyCells);
      mine[(h >> kPartShift) & partMask_].push_back(line.data() - body.data());
    }
  });
  for (std::size_t c = 0; c < chunks; ++c) {
    rows_ += chunkRows[c];
    if (warnings) warnings->merge(std::move(chunkWarnings[c]));
  }
  parallelFor(parts, threads, [&](std::size_t p, unsigned) {
    std::size_t n = 0;
    for (const auto& mine : lists) n += mine[p].size();
    Builder builder(key, columns, keep, bare, markPlain, spelling,
                    body.size() / parts <= kKeptAside);
    std::vector<std::string_view> cells;
    builder.build(many_[p], n, body.size() / parts, [&](auto&& fn) {
      for (const auto& mine : lists)
        for (std::uint64_t at : mine[p]) {
          const std::string_view line = lineAt(body, at);
          cells.clear();
          scanRowCells(line, cells, bare);
          fn(line, cells, true);
        }
    });
  });
}

const char* Index::nextGroup(const Part& part, std::uint64_t h, std::size_t& s) {
  const std::uint64_t tag = h & ~kOffsetMask;
  const std::size_t mask = part.slots.size() - 1;
  for (;; s = (s + 1) & mask) {
    const std::uint64_t slot = part.slots[s];
    if (slot == 0) return nullptr;
    if ((slot & ~kOffsetMask) != tag) continue;
    s = (s + 1) & mask;
    return part.groups.get() + (slot & kOffsetMask) - 1;
  }
}

Index::Matches Index::find(std::span<const std::string_view> cells, std::uint64_t h) const {
  Matches matches;
  const Part& part = partOf(h);
  std::size_t s = h & (part.slots.size() - 1);
  while (const char* p = nextGroup(part, h, s)) {
    const std::uint32_t count = read32(p);
    p += 4;
    if (!sameKey(p, cells)) continue;
    matches.at_ = p;
    matches.left_ = count;
    matches.keep_ = keep_ | (spelled_ ? Matches::kSpelt : 0);
    return matches;
  }
  return matches;
}

const char* Index::groupOf(std::span<const std::string_view> cells, std::uint64_t h,
                           std::size_t& slot) const {
  const Part& part = partOf(h);
  const std::size_t mask = part.slots.size() - 1;
  std::size_t s = h & mask;
  while (const char* p = nextGroup(part, h, s)) {
    const char* key = p + 4;
    if (!sameKey(key, cells)) continue;
    slot = (s - 1) & mask;  // nextGroup moved past it
    return p;
  }
  return nullptr;
}

void Index::keepMatched() {
  auto keep = [](Part& part) {
    const std::size_t words = part.slots.size() / 64 + 1;
    part.matched = std::make_unique<std::atomic<std::uint64_t>[]>(words);
    for (std::size_t w = 0; w < words; ++w) part.matched[w].store(0, std::memory_order_relaxed);
  };
  if (partMask_ == 0) return keep(one_);
  for (std::size_t p = 0; p <= partMask_; ++p) keep(many_[p]);
}

Index::Matches Index::findMarking(std::span<const std::string_view> cells, std::uint64_t h) const {
  Matches matches;
  std::size_t s = 0;
  const char* p = groupOf(cells, h, s);
  if (!p) return matches;
  const Part& part = partOf(h);
  NATJOIN_ASSERT(part.matched);
  std::atomic<std::uint64_t>& word = part.matched[s / 64];
  const std::uint64_t bit = std::uint64_t{1} << (s % 64);
  // Most probes find their group marked already: a read, not a write, then.
  if (!(word.load(std::memory_order_relaxed) & bit)) word.fetch_or(bit, std::memory_order_relaxed);
  matches.at_ = p + 4;
  const char* key = matches.at_;
  sameKey(key, cells);  // past the key cells, to the first record
  matches.at_ = key;
  matches.left_ = read32(p);
  matches.keep_ = keep_ | (spelled_ ? Matches::kSpelt : 0);
  return matches;
}

bool Index::matched(std::span<const std::string_view> cells, std::uint64_t h) const {
  std::size_t s = 0;
  if (!groupOf(cells, h, s)) return false;
  const Part& part = partOf(h);
  NATJOIN_ASSERT(part.matched);
  return part.matched[s / 64].load(std::memory_order_relaxed) >> (s % 64) & 1;
}

void Index::prefetchGroup(std::uint64_t h) const {
  const Part& part = partOf(h);
  std::size_t s = h & (part.slots.size() - 1);
  if (const char* p = nextGroup(part, h, s)) {
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);  // a group's first record usually ends past its first line
  }
}

}  // namespace natjoin
