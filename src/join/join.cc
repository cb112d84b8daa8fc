#include "join/join.h"

#include <bit>
#include <functional>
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

std::uint64_t hashKey(Row row, std::span<const std::size_t> positions) {
  std::uint64_t h = 0x243f6a8885a308d3ULL;
  for (std::size_t p : positions) {
    h ^= std::hash<std::string_view>{}(row[p]);
    h *= 0x9e3779b97f4a7c15ULL;
    h ^= h >> 32;
  }
  return h;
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

Index::Index(const tabla& b, std::vector<std::size_t> key, bool tails)
    : b_(b), key_(std::move(key)) {
  for (std::size_t p : key_) {
    if (p >= inKey_.size()) inKey_.resize(p + 1, 0);
    inKey_[p] = 1;
  }
  const std::size_t n = b.rowCount();
  slots_.assign(std::bit_ceil(2 * n + 2), Slot{0, 0});
  const std::size_t mask = slots_.size() - 1;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> groupOf(n, kNone);
  std::vector<std::size_t> count;
  for (std::size_t r = 0; r < n; ++r) {
    Row row = b.row(r);
    if (!hasPositions(row, key_)) continue;
    std::uint64_t h = hashKey(row, key_);
    std::size_t s = h & mask;
    for (;; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.group == 0) {
        slot = Slot{h, groupFirst_.size() + 1};
        groupFirst_.push_back(r);
        count.push_back(0);
        break;
      }
      if (slot.hash == h && sameKey(row, key_, b.row(groupFirst_[slot.group - 1]), key_)) break;
    }
    groupOf[r] = slots_[s].group - 1;
    ++count[groupOf[r]];
  }
  groupStart_.assign(count.size() + 1, 0);
  for (std::size_t g = 0; g < count.size(); ++g) groupStart_[g + 1] = groupStart_[g] + count[g];
  members_.resize(groupStart_.back());
  std::vector<std::size_t> fill(groupStart_.begin(), groupStart_.end() - 1);
  for (std::size_t r = 0; r < n; ++r)
    if (groupOf[r] != kNone) members_[fill[groupOf[r]]++] = r;

  if (tails) {
    tailEnd_.reserve(n + 1);
    tailEnd_.push_back(0);
    for (std::size_t r = 0; r < n; ++r) {
      Row row = b.row(r);
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (inKey(c)) continue;
        tails_ += ',';
        appendCell(tails_, row[c]);
      }
      tailEnd_.push_back(tails_.size());
    }
  }
}

std::span<const std::size_t> Index::find(Row probe, std::span<const std::size_t> positions) const {
  if (!hasPositions(probe, positions)) return {};
  std::uint64_t h = hashKey(probe, positions);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = h & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.group == 0) return {};
    std::size_t g = slot.group - 1;
    if (slot.hash == h && sameKey(probe, positions, b_.row(groupFirst_[g]), key_))
      return std::span<const std::size_t>(members_).subspan(groupStart_[g],
                                                            groupStart_[g + 1] - groupStart_[g]);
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
  detail::Index index(b, std::move(pairs.pb), /*tails=*/false);
  tabla r;
  for (std::size_t i = 0; i < a.headers().size(); ++i) {
    r.addHeader(a.headers()[i]);
    r.addHeaderType(a.typeAt(i));
  }
  detail::appendColumns(r, index);
  std::vector<std::string_view> cells;
  for (std::size_t i = 0; i < a.rowCount(); ++i) {
    Row row = a.row(i);
    for (std::size_t m : index.find(row, pairs.pa)) {
      cells.assign(row.begin(), row.end());
      index.appendRest(m, cells);
      r.addRow(cells);
    }
  }
  return r;
}

}  // namespace natjoin
