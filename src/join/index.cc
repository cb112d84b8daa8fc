#include "join/index.h"

#include <algorithm>
#include <bit>
#include <new>
#include <string>

#include "input/scanner.h"
#include "join/row_checks.h"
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

std::size_t writtenSize(std::string_view cell) { return cell.size() + (isBare(cell) ? 0 : 2); }

}  // namespace

Index::Index(std::string_view input, std::string_view name, std::string_view body,
             std::size_t columns, const JoinKey& key, std::vector<std::size_t> keep,
             Diagnostics* warnings, std::size_t group)
    : keep_(std::move(keep)) {
  constexpr std::uint32_t kNone = 0xffffffffu;
  std::vector<std::string_view> cells;
  std::vector<std::string_view> keyCells(key.right.size());
  RowChecks checks(input, name, columns, warnings, group);

  // First pass: group the rows and size the groups. Until the groups are laid
  // out, a slot holds the group's number + 1 and heads_ its key cells.
  std::vector<std::uint32_t> groupOf;    // per row
  std::vector<std::uint64_t> groupAt;    // per group: where its key cells start in `heads`
  std::vector<std::uint64_t> groupSize;  // per group: bytes of its records
  std::vector<char> heads;
  std::size_t lines = 0;
  {
    std::string_view rest = body, line;
    while (readNextLine(rest, line)) ++lines;
  }
  slots_.assign(std::bit_ceil(2 * lines + 2), 0);
  const std::size_t mask = slots_.size() - 1;
  groupOf.reserve(lines);
  std::string_view rest = body, line;
  while (readNextLine(rest, line)) {
    cells.clear();
    const RowScan scan = scanRowCells(line, cells);
    checks.check(line, cells, scan);
    if (!holdsKey(cells, key.rightNeeds, key.rightSame)) {
      groupOf.push_back(kNone);
      continue;
    }
    for (std::size_t k = 0; k < key.right.size(); ++k) keyCells[k] = cells[key.right[k]];
    const std::uint64_t h = hashCells(keyCells);
    const std::uint64_t tag = h & ~kOffsetMask;
    std::size_t s = h & mask;
    std::size_t g;
    for (;; s = (s + 1) & mask) {
      std::uint64_t& slot = slots_[s];
      if (slot == 0) {
        g = groupAt.size();
        slot = tag | (g + 1);
        groupAt.push_back(heads.size());
        std::size_t head = 4;
        for (std::string_view c : keyCells) {
          char n[4];
          write32(n, c.size());
          heads.insert(heads.end(), n, n + 4);
          heads.insert(heads.end(), c.begin(), c.end());
          head += 4 + c.size();
        }
        groupSize.push_back(head);
        break;
      }
      if ((slot & ~kOffsetMask) != tag) continue;
      const char* p = heads.data() + groupAt[(slot & kOffsetMask) - 1];
      if (sameKey(p, keyCells)) {
        g = (slot & kOffsetMask) - 1;
        break;
      }
    }
    if (g >= kNone) throw std::bad_alloc();
    groupOf.push_back(static_cast<std::uint32_t>(g));
    std::size_t tail = 0;
    for (std::size_t c = 0; c < cells.size(); ++c)
      if (!key.sharedRight(c)) tail += 1 + writtenSize(cells[c]);
    const bool regular = cells.size() == columns;
    groupSize[g] += 4 + (regular ? 8 * keep_.size() : 0) + tail;
  }
  rows_ = groupOf.size();

  // Lay out the groups: each one's count and key cells, then its records in order.
  std::size_t total = 0;
  for (std::size_t g = 0; g < groupAt.size(); ++g) {
    const std::size_t size = groupSize[g];
    groupSize[g] = total;  // from here on: where the group starts
    total += size;
  }
  if (total >= kOffsetMask) throw std::bad_alloc();
  groups_.resize(total);
  for (std::size_t g = 0; g < groupAt.size(); ++g) {
    char* p = write32(groups_.data() + groupSize[g], 0);
    const char* head = heads.data() + groupAt[g];
    for (std::size_t k = 0; k < key.right.size(); ++k) {
      const std::uint32_t n = read32(head);
      p = std::copy(head, head + 4 + n, p);
      head += 4 + n;
    }
    groupAt[g] = p - groups_.data();  // from here on: where its next record goes
  }
  std::vector<char>().swap(heads);
  for (std::uint64_t& slot : slots_)
    if (slot != 0) slot = (slot & ~kOffsetMask) | (groupSize[(slot & kOffsetMask) - 1] + 1);

  // Second pass: the records.
  std::string tail;
  std::vector<std::uint32_t> refs;
  rest = body;
  for (std::size_t r = 0; readNextLine(rest, line); ++r) {
    const std::uint32_t g = groupOf[r];
    if (g == kNone) continue;
    cells.clear();
    scanRowCells(line, cells);
    char* countAt = groups_.data() + groupSize[g];
    write32(countAt, read32(countAt) + 1);
    const bool regular = cells.size() == columns;
    tail.clear();
    refs.assign(2 * keep_.size(), 0);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (key.sharedRight(c)) continue;
      tail += ',';
      if (regular) {
        // Kept cells are few: a scan of keep_ per cell costs less than a map.
        for (std::size_t k = 0; k < keep_.size(); ++k) {
          if (keep_[k] != c) continue;
          refs[2 * k] = static_cast<std::uint32_t>(tail.size() + (isBare(cells[c]) ? 0 : 1));
          refs[2 * k + 1] = static_cast<std::uint32_t>(cells[c].size());
        }
      }
      appendCell(tail, cells[c]);
    }
    if (tail.size() > Record::kSizeMask) throw std::bad_alloc();
    char* p = groups_.data() + groupAt[g];
    p = write32(p, tail.size() | (regular ? 0 : std::uint64_t{1} << 31));
    if (regular) {
      std::memcpy(p, refs.data(), 4 * refs.size());
      p += 4 * refs.size();
    }
    p = std::copy(tail.begin(), tail.end(), p);
    groupAt[g] = p - groups_.data();
  }
}

Record Index::Matches::next() {
  Record r(at_, keep_);
  const std::uint32_t size = r.size();
  at_ += 4 + (r.irregular() ? 0 : 8 * std::size_t{keep_}) + (size & Record::kSizeMask);
  --left_;
  return r;
}

const char* Index::nextGroup(std::uint64_t h, std::size_t& s) const {
  const std::uint64_t tag = h & ~kOffsetMask;
  const std::size_t mask = slots_.size() - 1;
  for (;; s = (s + 1) & mask) {
    const std::uint64_t slot = slots_[s];
    if (slot == 0) return nullptr;
    if ((slot & ~kOffsetMask) != tag) continue;
    s = (s + 1) & mask;
    return groups_.data() + (slot & kOffsetMask) - 1;
  }
}

Index::Matches Index::find(std::span<const std::string_view> cells, std::uint64_t h) const {
  Matches matches;
  std::size_t s = h & (slots_.size() - 1);
  while (const char* p = nextGroup(h, s)) {
    const std::uint32_t count = read32(p);
    p += 4;
    if (!sameKey(p, cells)) continue;
    matches.at_ = p;
    matches.left_ = count;
    matches.keep_ = static_cast<std::uint32_t>(keep_.size());
    return matches;
  }
  return matches;
}

void Index::prefetchGroup(std::uint64_t h) const {
  std::size_t s = h & (slots_.size() - 1);
  if (const char* p = nextGroup(h, s)) {
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);  // a group's first record usually ends past its first line
  }
}

}  // namespace natjoin
