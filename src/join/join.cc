/*
 * Joins two held tables by hashing. planKey() pairs the columns, B's row numbers are grouped under
 * a string made from their key cells, and each row of A looks its own string up and adds one
 * result row per number found. Both tables are read from the top, so the rows come out in the
 * order promised.
 */
#include "join/join.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "join/key.h"

namespace natjoin {

tabla hozzaad(const tabla& a, const tabla& b) {
  const JoinKey key = planKey(NamePositions(a.headers()), b.headers());
  tabla r;
  for (std::size_t i = 0; i < a.headers().size(); ++i) {
    r.addHeader(a.headers()[i]);
    r.addHeaderType(a.typeAt(i));
  }
  for (std::size_t j = 0; j < b.headers().size(); ++j) {
    if (key.sharedRight(j)) continue;
    r.addHeader(b.headers()[j]);
    r.addHeaderType(b.typeAt(j));
  }
  // B's rows by their key cells, each cell's length before its bytes.
  auto keyOf = [](Row row, const std::vector<std::size_t>& at) {
    std::string k;
    for (std::size_t p : at) {
      // Cells "a" and "bc" give "1:a2:bc", while "ab" and "c" give "2:ab1:c".
      k += std::to_string(row[p].size()) + ':';
      k += row[p];
    }
    return k;
  };
  std::unordered_map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t r = 0; r < b.rowCount(); ++r) {
    Row row = b.row(r);
    if (holdsKey(row, key.rightNeeds, key.rightSame)) groups[keyOf(row, key.right)].push_back(r);
  }
  std::vector<std::string_view> cells;
  for (std::size_t i = 0; i < a.rowCount(); ++i) {
    Row row = a.row(i);
    if (!holdsKey(row, key.leftNeeds, key.leftSame)) continue;
    // With no shared name each key is the empty string, so A's row meets B's whole table.
    auto it = groups.find(keyOf(row, key.left));
    if (it == groups.end()) continue;
    for (std::size_t m : it->second) {
      cells.assign(row.begin(), row.end());
      Row match = b.row(m);
      for (std::size_t c = 0; c < match.size(); ++c)
        if (!key.sharedRight(c)) cells.push_back(match[c]);
      r.addRow(cells);
    }
  }
  return r;
}

}  // namespace natjoin
