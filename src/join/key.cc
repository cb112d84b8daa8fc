#include "join/key.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace natjoin {

NamePositions positionsOf(const std::vector<std::string_view>& names) {
  NamePositions positions;
  for (std::size_t i = 0; i < names.size(); ++i) positions[names[i]].push_back(i);
  return positions;
}

JoinKey planKey(const NamePositions& left, const std::vector<std::string_view>& right) {
  JoinKey key;
  key.rightShared.assign(right.size(), 0);
  // Per shared name, in the right's order first: its entry, found by name.
  std::unordered_map<std::string_view, std::size_t> entry;
  std::vector<std::size_t> firstRight;
  for (std::size_t j = 0; j < right.size(); ++j) {
    auto it = left.find(right[j]);
    if (it == left.end()) continue;
    key.rightShared[j] = 1;
    key.rightNeeds = j + 1;
    auto [e, fresh] = entry.try_emplace(right[j], key.left.size());
    if (!fresh) {
      key.rightSame.emplace_back(j, key.right[e->second]);
      continue;
    }
    const std::vector<std::size_t>& at = it->second;
    key.left.push_back(at.front());
    key.right.push_back(j);
    key.names.push_back(right[j]);
    for (std::size_t i : at) {
      key.leftNeeds = std::max(key.leftNeeds, i + 1);
      if (i != at.front()) key.leftSame.emplace_back(i, at.front());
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
    h = mix(h, load(c, n) ^ std::uint64_t{cell.size()} << 59);
  }
  return mix(h, 0x452821e638d01377ULL);
}

}  // namespace natjoin
