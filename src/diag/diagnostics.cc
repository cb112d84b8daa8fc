/*
 * Collects warnings in one tally per kind and group, storing the first few and only counting the
 * rest. A warning goes through counted(), which finds its tally and decides whether the notice is
 * stored; merge() folds one collector into another, and notices() and dropped() read the tallies
 * out sorted. The vector owns the tallies, while the map and last_ only point at them, so all
 * three must change together.
 */
#include "diag/diagnostics.h"

#include <algorithm>
#include <utility>

#include "debug_assert.h"

namespace natjoin {

namespace {

// By line, then kind: the same order whichever thread met which warning first.
bool byLine(const Notice& a, const Notice& b) {
  return a.offset != b.offset ? a.offset < b.offset : a.kind() < b.kind();
}

}  // namespace

Diagnostics::Tally& Diagnostics::tally(Warning kind, std::size_t group) {
  // Skips the hash lookup for a run of warnings of the same kind and group.
  if (last_ && last_->kind == kind && last_->group == group) return *last_;
  // A file may hold thousands of broken tables: found by key, not by a walk.
  const std::uint64_t key = std::uint64_t{group} * kWarningKinds + static_cast<std::uint64_t>(kind);
  Tally*& t = byKey_[key];
  if (!t) t = tallies_.emplace_back(new Tally{kind, group, 0, {}}).get();
  return *(last_ = t);
}

Diagnostics::Tally* Diagnostics::counted(Warning kind, std::size_t group) {
  Tally& t = tally(kind, group);
  ++t.seen;
  ++total_;
  // The 10th warning still gets its tally; the 11th gets null but stays counted in seen and
  // total_.
  return t.seen <= kCap ? &t : nullptr;
}

void Diagnostics::merge(Diagnostics&& other) {
  for (auto& owned : other.tallies_) {
    Tally& theirs = *owned;
    Tally& mine = tally(theirs.kind, theirs.group);
    mine.seen += theirs.seen;
    total_ += theirs.seen;
    for (Notice& n : theirs.kept) mine.kept.push_back(std::move(n));
    std::stable_sort(mine.kept.begin(), mine.kept.end(), byLine);
    // Cut only after sorting: the first kCap of both sides together are among the first kCap of
    // each.
    if (mine.kept.size() > kCap) mine.kept.resize(kCap);
  }
  other.tallies_.clear();
  other.byKey_.clear();
  other.last_ = nullptr;
  other.total_ = 0;
}

void Diagnostics::moveOffsets(std::size_t from, std::size_t to,
                              const std::function<void(std::span<std::size_t>)>& place) {
  std::vector<Notice*> moved;
  for (const auto& t : tallies_)
    for (Notice& n : t->kept)
      if (n.offset >= from && n.offset < to) moved.push_back(&n);
  if (moved.empty()) return;
  std::stable_sort(moved.begin(), moved.end(),
                   [](const Notice* a, const Notice* b) { return a->offset < b->offset; });
  std::vector<std::size_t> offsets(moved.size());
  for (std::size_t k = 0; k < moved.size(); ++k) offsets[k] = moved[k]->offset;
  place(offsets);
  for (std::size_t k = 0; k < moved.size(); ++k) {
    NATJOIN_ASSERT(k == 0 || offsets[k - 1] <= offsets[k]);
    moved[k]->offset = offsets[k];
  }
}

std::vector<Notice> Diagnostics::notices() const {
  std::vector<Notice> all;
  for (const auto& t : tallies_) all.insert(all.end(), t->kept.begin(), t->kept.end());
  std::stable_sort(all.begin(), all.end(), byLine);
  return all;
}

std::vector<Diagnostics::Dropped> Diagnostics::dropped() const {
  std::vector<Dropped> out;
  // More seen than kept means the cap was reached, so back() has a notice: 13 seen with 10 kept
  // reports 3.
  for (const auto& t : tallies_)
    if (t->seen > t->kept.size())
      out.push_back(Dropped{t->kind, t->seen - t->kept.size(), t->kept.back()});
  std::stable_sort(out.begin(), out.end(),
                   [](const Dropped& a, const Dropped& b) { return byLine(a.last, b.last); });
  return out;
}

}  // namespace natjoin
