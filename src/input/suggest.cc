#include "input/suggest.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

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

std::string loosened(std::string_view name) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!name.empty() && space(name.front())) name.remove_prefix(1);
  while (!name.empty() && space(name.back())) name.remove_suffix(1);
  std::string out(name);
  for (char& c : out) c = folded(c, true);
  return out;
}

std::optional<NearPair> nearPair(std::span<const NamedColumn> left,
                                 std::span<const NamedColumn> right) {
  // Per side: each column's loosened name, and each such name's first column.
  struct Side {
    std::span<const NamedColumn> columns;
    std::vector<std::string> forms;
    std::unordered_map<std::string_view, std::size_t> firstOf;
    explicit Side(std::span<const NamedColumn> c) : columns(c) {
      forms.reserve(c.size());  // firstOf views them: they must not move
      for (const NamedColumn& column : c) forms.push_back(loosened(column.name));
      for (std::size_t i = 0; i < forms.size(); ++i)
        if (!forms[i].empty()) firstOf.try_emplace(forms[i], i);
    }
    std::optional<std::size_t> find(std::string_view form) const {
      auto it = firstOf.find(form);
      return it == firstOf.end() ? std::nullopt : std::optional(it->second);
    }
  };
  const Side l(left), r(right);
  enum Rank { kLoose, kTableAffix, kAffix };
  std::optional<std::tuple<Rank, std::size_t, std::size_t>> best;  // rank, right, left
  auto consider = [&](Rank rank, std::size_t li, std::size_t ri) {
    const std::tuple candidate(rank, ri, li);
    if (!best || candidate < *best) best = candidate;
  };
  for (std::size_t ri = 0; ri < r.forms.size(); ++ri)
    if (const auto li = l.find(r.forms[ri])) consider(kLoose, *li, ri);
  // "customer_id" with "id", or "id_customer": an affix naming either column's
  // table says more than one that names none. Only the first and the last '_'
  // of a name are tried, which keeps the search linear.
  auto tableish = [](std::string_view affix, std::string_view table) {
    const std::string t = loosened(table);
    return affix.size() >= 2 && !t.empty() && (t.starts_with(affix) || affix.starts_with(t));
  };
  auto affixed = [&](const Side& mine, const Side& other, bool mineLeft) {
    for (std::size_t i = 0; i < mine.forms.size(); ++i) {
      const std::string_view form = mine.forms[i];
      for (const std::size_t cut : {form.find('_'), form.rfind('_')}) {
        if (cut == std::string_view::npos) break;
        const std::string_view head = form.substr(0, cut);
        const std::string_view tail = form.substr(cut + 1);
        for (const auto& [rest, affix] : {std::pair(tail, head), std::pair(head, tail)}) {
          const auto j = rest.empty() ? std::nullopt : other.find(rest);
          if (!j) continue;
          const bool named =
              tableish(affix, mine.columns[i].table) || tableish(affix, other.columns[*j].table);
          const Rank rank = named ? kTableAffix : kAffix;
          mineLeft ? consider(rank, i, *j) : consider(rank, *j, i);
        }
      }
    }
  };
  if (!best) {
    affixed(r, l, false);
    affixed(l, r, true);
  }
  if (!best) return std::nullopt;
  const auto [rank, ri, li] = *best;
  return NearPair{left[li].name, right[ri].name};
}

}  // namespace natjoin
