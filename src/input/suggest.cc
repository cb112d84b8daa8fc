#include "input/suggest.h"

#include <algorithm>

namespace natjoin {

namespace {

char folded(char c, bool foldCase) { return foldCase && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

std::size_t editDistance(std::string_view a, std::string_view b, bool foldCase) {
  constexpr std::size_t kOver = kMaxEdits + 1;
  auto same = [foldCase](char x, char y) { return folded(x, foldCase) == folded(y, foldCase); };
  // A shared prefix and suffix cost nothing; most names that differ at all differ in a few bytes.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && same(a[head], b[head])) ++head;
  a.remove_prefix(head);
  b.remove_prefix(head);
  std::size_t tail = 0;
  while (tail < a.size() && tail < b.size() && same(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
    ++tail;
  a.remove_suffix(tail);
  b.remove_suffix(tail);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if ((n > m ? n - m : m - n) > kMaxEdits) return kOver;
  if (n == 0 || m == 0) return std::max(n, m);

  // d(i, j), the distance between a's first i bytes and b's first j, is kept
  // only where |i - j| <= kMaxEdits, in row[j - i + kMaxEdits]: further off it
  // exceeds the limit. Three rows: a swap looks two rows back.
  constexpr std::size_t kWidth = 2 * kMaxEdits + 1;
  std::size_t rows[3][kWidth];
  for (auto& row : rows)
    for (std::size_t& d : row) d = kOver;
  for (std::size_t j = 0; j <= std::min(m, kMaxEdits); ++j) rows[0][j + kMaxEdits] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t* before = rows[(i + 1) % 3];
    const std::size_t* prev = rows[(i + 2) % 3];
    std::size_t* cur = rows[i % 3];
    std::size_t rowMin = kOver;
    for (std::size_t k = 0; k < kWidth; ++k) {
      const std::size_t j = i + k - kMaxEdits;  // wraps below 0: caught by j > m
      std::size_t d = kOver;
      if (j == 0) {
        d = i;  // delete all i bytes
      } else if (j <= m) {
        d = prev[k] + (same(a[i - 1], b[j - 1]) ? 0 : 1);                // d(i-1, j-1)
        if (k + 1 < kWidth && prev[k + 1] + 1 < d) d = prev[k + 1] + 1;  // d(i-1, j)
        if (k > 0 && cur[k - 1] + 1 < d) d = cur[k - 1] + 1;             // d(i, j-1)
        if (i > 1 && j > 1 && before[k] + 1 < d && same(a[i - 1], b[j - 2]) &&
            same(a[i - 2], b[j - 1]))
          d = before[k] + 1;  // d(i-2, j-2), a swap
        if (d > kOver) d = kOver;
      }
      cur[k] = d;
      if (d < rowMin) rowMin = d;
    }
    if (rowMin == kOver) return kOver;
  }
  return rows[n % 3][m + kMaxEdits - n];
}

void ClosestName::offer(std::string_view candidate) {
  const std::size_t n = name_.size();
  const std::size_t m = candidate.size();
  if ((n > m ? n - m : m - n) > kMaxEdits || spent_ >= kBudget) return;
  spent_ += std::min(n, m) + 1;
  const std::size_t folded = editDistance(name_, candidate);
  if (folded > kMaxEdits || folded >= n || folded > folded_) return;
  const std::size_t exact = editDistance(name_, candidate, false);
  if (folded == folded_ && exact >= exact_) return;
  best_ = candidate;
  folded_ = folded;
  exact_ = exact;
}

}  // namespace natjoin
