/*
 * Pairs the columns of two sides by name and hashes key cells. NamePositions keeps a chain of
 * positions per name: a slot holds the first, next_ leads to the rest. planKey() looks each right
 * name up there, makes one entry per shared name and turns repeats into equalities within a side,
 * then sorts the entries by left position. hashCells() sees only cells, so both sides of a probe
 * get the same hash for equal keys.
 */
#include "join/key.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>

#include "join/asked_columns.h"

namespace natjoin {

std::size_t NamePositions::slotOf(std::string_view name) const {
  // The size is a power of two (16, then doubled), so the mask wraps the probe. The table must not
  // be empty: first() tests for that and add() grows it beforehand.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = std::hash<std::string_view>{}(name)&mask;; s = (s + 1) & mask)
    if (slots_[s] == kNone || names_[slots_[s]] == name) return s;
}

void NamePositions::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, old.size() * 2), static_cast<std::uint32_t>(kNone));
  // Only first positions move; a name's later positions hang off next_, which stays as it is.
  for (std::uint32_t head : old)
    if (head != kNone) slots_[slotOf(names_[head])] = head;
}

void NamePositions::add(std::string_view name) {
  const auto at = static_cast<std::uint32_t>(next_.size());
  if (next_.size() >= kNone) throw std::bad_alloc();
  // At most half the slots taken, so that a look-up ends soon.
  if (2 * (distinct_ + 1) > slots_.size()) grow();
  names_.push_back(name);
  next_.push_back(static_cast<std::uint32_t>(kNone));
  last_.push_back(at);
  std::uint32_t& head = slots_[slotOf(name)];
  if (head == kNone) {
    head = at;
    ++distinct_;
  } else {
    next_[last_[head]] = at;
    last_[head] = at;
  }
}

std::size_t NamePositions::first(std::string_view name) const {
  if (slots_.empty()) return kNone;
  return slots_[slotOf(name)];
}

JoinKey planKey(const NamePositions& left, std::span<const std::string_view> right,
                const OnNames* on) {
  JoinKey key;
  key.rightShared.assign(right.size(), 0);
  // Per shared name, in the right's order first: its entry, found by name.
  std::unordered_map<std::string_view, std::size_t> entry;
  std::vector<std::size_t> firstRight;
  for (std::size_t j = 0; j < right.size(); ++j) {
    const std::size_t first = left.first(right[j]);
    if (first == NamePositions::kNone || (on && !on->holds(right[j]))) continue;
    key.rightShared[j] = 1;
    key.rightNeeds = j + 1;
    auto [e, fresh] = entry.try_emplace(right[j], key.left.size());
    if (!fresh) {
      // Right names k, v, k give k one entry at position 0, and the third column adds the equality
      // (2, 0).
      key.rightSame.emplace_back(j, key.right[e->second]);
      continue;
    }
    key.left.push_back(first);
    key.right.push_back(j);
    key.names.push_back(right[j]);
    for (std::size_t i = first; i != NamePositions::kNone; i = left.next(i)) {
      key.leftNeeds = std::max(key.leftNeeds, i + 1);
      if (i != first) key.leftSame.emplace_back(i, first);
    }
  }
  // In the left's order, as the result lists its columns.
  std::vector<std::size_t> order(key.left.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t x, std::size_t y) { return key.left[x] < key.left[y]; });
  JoinKey sorted = key;
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted.left[k] = key.left[order[k]];
    sorted.right[k] = key.right[order[k]];
    sorted.names[k] = key.names[order[k]];
  }
  return sorted;
}

namespace {

// The bytes of a short cell as one word; the length keeps "ab","c" apart from "a","bc".
std::uint64_t load(const char* p, std::size_t n) {
  // From four bytes up, the two halves may overlap: "abcde" is read as "abcd" and "bcde". The
  // caller passes at most eight bytes.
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

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  // A product carries bits only upwards, so the shift brings high bits down to the low ones that
  // choose a slot.
  h = (h ^ word) * 0x9e3779b97f4a7c15ULL;
  return h ^ (h >> 29);
}

}  // namespace

std::uint64_t hashCells(std::span<const std::string_view> cells) {
  std::uint64_t h = 0x243f6a8885a308d3ULL;
  for (std::string_view cell : cells) {
    const char* c = cell.data();
    std::size_t n = cell.size();
    for (; n > 8; n -= 8, c += 8) {
      std::uint64_t word;
      std::memcpy(&word, c, 8);
      h = mix(h, word);
    }
    // The low five bits of the length take the word's top five.
    h = mix(h, load(c, n) ^ std::uint64_t{cell.size()} << 59);
  }
  return mix(h, 0x452821e638d01377ULL);
}

}  // namespace natjoin
