#include "join/join.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "table/writer.h"

namespace natjoin {
namespace detail {

namespace {

bool hasPositions(Row row, std::span<const std::size_t> positions) {
  for (std::size_t p : positions)
    if (p >= row.size()) return false;
  return true;
}

// The bytes of a short cell as one word; the length keeps "ab","c" apart from "a","bc".
std::uint64_t load(const char* p, std::size_t n) {
  std::uint32_t lo, hi;
  if (n >= 4) {
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | std::uint64_t{hi} << 32;
  }
  if (n == 0) return 0;
  return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
         static_cast<unsigned char>(p[n - 1]) << 16;
}

// Whether n bytes at a and b are equal: a key of up to 8 bytes, the usual one,
// is compared as one word (load() keeps every byte then) rather than by a call.
bool sameBytes(const char* a, const char* b, std::size_t n) {
  return n <= 8 ? load(a, n) == load(b, n) : std::memcmp(a, b, n) == 0;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

// Inline rather than std::hash: keys are mostly a few bytes, and a probe hashes one.
std::uint64_t hashKey(Row row, std::span<const std::size_t> positions) {
  std::uint64_t h = 0x243f6a8885a308d3ULL;
  for (std::size_t p : positions) {
    std::string_view cell = row[p];
    const char* c = cell.data();
    std::size_t n = cell.size();
    for (; n > 8; n -= 8, c += 8) {
      std::uint64_t word;
      std::memcpy(&word, c, 8);
      h = mix(h, word);
    }
    h = mix(h, load(c, n) ^ std::uint64_t{cell.size()} << 59);
  }
  return mix(h, 0x452821e638d01377ULL);
}

std::uint64_t read64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

char* write64(char* p, std::uint64_t v) {
  std::memcpy(p, &v, 8);
  return p + 8;
}

// Slots keep the hash's top bits above a record offset + 1 (a zero slot is empty).
constexpr int kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

// The length of a row's tail: ",c" per cell outside the key, quotes included.
std::size_t tailSize(Row row, const Index& index) {
  std::size_t size = 0;
  for (std::size_t c = 0; c < row.size(); ++c)
    if (!index.inKey(c)) size += 1 + row[c].size() + (isBare(row[c]) ? 0 : 2);
  return size;
}

bool sameKey(Row a, std::span<const std::size_t> pa, Row b, std::span<const std::size_t> pb) {
  for (std::size_t k = 0; k < pa.size(); ++k)
    if (a[pa[k]] != b[pb[k]]) return false;
  return true;
}

}  // namespace

ColumnPairs pairColumns(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
  // B's positions by name, so wide tables pair in linear time.
  std::unordered_map<std::string_view, std::vector<std::size_t>> positions;
  for (std::size_t j = 0; j < b.size(); ++j) positions[b[j]].push_back(j);
  ColumnPairs pairs;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = positions.find(a[i]);
    if (it == positions.end()) continue;
    for (std::size_t j : it->second) {
      pairs.pa.push_back(i);
      pairs.pb.push_back(j);
    }
  }
  return pairs;
}

Index::Index(const tabla& b, std::vector<std::size_t> key) : b_(b), key_(std::move(key)) {
  for (std::size_t p : key_) {
    if (p >= inKey_.size()) inKey_.resize(p + 1, 0);
    inKey_[p] = 1;
  }
  const std::size_t n = b.rowCount();
  slots_.assign(std::bit_ceil(2 * n + 2), 0);
  const std::size_t mask = slots_.size() - 1;

  // Group the rows; until the records are laid out, a slot holds group number + 1.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> groupOf(n, kNone);
  std::vector<std::size_t> groupFirst;  // a row of each group, to compare keys with
  std::vector<std::size_t> groupSize;   // bytes of each group's record
  for (std::size_t r = 0; r < n; ++r) {
    Row row = b.row(r);
    if (!hasPositions(row, key_)) continue;
    const std::uint64_t h = hashKey(row, key_);
    const std::uint64_t tag = h & ~kOffsetMask;
    std::size_t s = h & mask;
    for (;; s = (s + 1) & mask) {
      std::uint64_t& slot = slots_[s];
      if (slot == 0) {
        slot = tag | (groupFirst.size() + 1);
        groupFirst.push_back(r);
        std::size_t head = 8;
        for (std::size_t p : key_) head += 8 + row[p].size();
        groupSize.push_back(head);
        break;
      }
      if ((slot & ~kOffsetMask) == tag &&
          sameKey(row, key_, b.row(groupFirst[(slot & kOffsetMask) - 1]), key_))
        break;
    }
    groupOf[r] = (slots_[s] & kOffsetMask) - 1;
    groupSize[groupOf[r]] += 16 + tailSize(row, *this) + 1;
  }

  // Lay out the records: each group's head, then its rows in B's order.
  std::vector<std::size_t> at(groupFirst.size());
  std::size_t total = 0;
  for (std::size_t g = 0; g < at.size(); ++g) {
    at[g] = total;
    total += groupSize[g];
  }
  if (total >= kOffsetMask) throw std::bad_alloc();
  records_.resize(total);
  std::vector<char*> fill(at.size());
  for (std::size_t g = 0; g < at.size(); ++g) {
    Row row = b.row(groupFirst[g]);
    char* p = write64(records_.data() + at[g], 0);
    for (std::size_t k : key_) {
      p = write64(p, row[k].size());
      p = std::copy(row[k].begin(), row[k].end(), p);
    }
    fill[g] = p;
  }
  std::string tail;
  for (std::size_t r = 0; r < n; ++r) {
    if (groupOf[r] == kNone) continue;
    const std::size_t g = groupOf[r];
    char* countAt = records_.data() + at[g];
    write64(countAt, read64(countAt) + 1);
    tail.clear();
    Row row = b.row(r);
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (inKey(c)) continue;
      tail += ',';
      appendCell(tail, row[c]);
    }
    char* p = write64(write64(fill[g], r), tail.size());
    p = std::copy(tail.begin(), tail.end(), p);
    *p++ = '\n';
    fill[g] = p;
  }
  for (std::uint64_t& slot : slots_)
    if (slot != 0) slot = (slot & ~kOffsetMask) | (at[(slot & kOffsetMask) - 1] + 1);
}

const char* Index::nextRecord(std::uint64_t h, std::size_t& s) const {
  const std::uint64_t tag = h & ~kOffsetMask;
  const std::size_t mask = slots_.size() - 1;
  for (;; s = (s + 1) & mask) {
    const std::uint64_t slot = slots_[s];
    if (slot == 0) return nullptr;
    if ((slot & ~kOffsetMask) != tag) continue;
    s = (s + 1) & mask;
    return records_.data() + (slot & kOffsetMask) - 1;
  }
}

Index::Matches Index::find(Row probe, std::span<const std::size_t> positions,
                           std::uint64_t h) const {
  Matches matches;
  if (!hasPositions(probe, positions)) return matches;
  std::size_t s = h & (slots_.size() - 1);
  while (const char* p = nextRecord(h, s)) {
    const std::uint64_t count = read64(p);
    p += 8;
    bool same = true;
    for (std::size_t k : positions) {
      const std::string_view cell = probe[k];
      const std::uint64_t size = read64(p);
      p += 8;
      if (size != cell.size() || !sameBytes(p, cell.data(), size)) {
        same = false;
        break;
      }
      p += size;
    }
    if (!same) continue;
    matches.at_ = p;
    matches.left_ = count;
    return matches;
  }
  return matches;
}

std::uint64_t Index::hash(Row probe, std::span<const std::size_t> positions) const {
  return hasPositions(probe, positions) ? hashKey(probe, positions) : 0;  // find() finds none
}

void Index::prefetchRecord(std::uint64_t hash) const {
  std::size_t s = hash & (slots_.size() - 1);
  if (const char* p = nextRecord(hash, s)) {
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);  // a record's first row usually ends past its first line
  }
}

void Index::appendRest(std::size_t r, std::vector<std::string_view>& out) const {
  Row row = b_.row(r);
  for (std::size_t c = 0; c < row.size(); ++c)
    if (!inKey(c)) out.push_back(row[c]);
}

void appendColumns(tabla& columns, const Index& index) {
  const tabla& b = index.table();
  for (std::size_t j = 0; j < b.headers().size(); ++j) {
    if (index.inKey(j)) continue;
    columns.addHeader(b.headers()[j]);
    columns.addHeaderType(b.typeAt(j));
  }
}

}  // namespace detail

tabla hozzaad(const tabla& a, const tabla& b) {
  detail::ColumnPairs pairs = detail::pairColumns(a.headers(), b.headers());
  detail::Index index(b, std::move(pairs.pb));
  tabla r;
  for (std::size_t i = 0; i < a.headers().size(); ++i) {
    r.addHeader(a.headers()[i]);
    r.addHeaderType(a.typeAt(i));
  }
  detail::appendColumns(r, index);
  std::vector<std::string_view> cells;
  for (std::size_t i = 0; i < a.rowCount(); ++i) {
    Row row = a.row(i);
    for (auto matches = index.find(row, pairs.pa); !matches.empty();) {
      std::string_view tail;
      const std::size_t m = matches.next(tail);
      cells.assign(row.begin(), row.end());
      index.appendRest(m, cells);
      r.addRow(cells);
    }
  }
  return r;
}

}  // namespace natjoin
