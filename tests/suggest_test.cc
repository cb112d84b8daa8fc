#include "input/suggest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace natjoin {
namespace {

TEST(EditDistance, CountsEditsUpToTheLimit) {
  struct Case {
    std::string a, b;
    std::size_t folded, exact;
  } cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 0, 3},
      {"enrolments", "enrollments", 1, 1},
      {"Students", "students", 0, 1},
      {"tb", "bt", 1, 1},  // a swap is one edit
      {"orders", "ordesr", 1, 1},
      {"abcdef", "abXdeY", 2, 2},
      {"abcdef", "XbcdeY", 2, 2},  // at both ends
      {"abcdef", "aXcXeX", 3, 3},  // over the limit
      {"abc", "abcdef", 3, 3},     // lengths too far apart
      {"", "ab", 2, 2},
      {"", "abc", 3, 3},
      {"a", "", 1, 1},
      {"kitten", "sitting", 3, 3},
      {"x", "y", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(editDistance(c.a, c.b), c.folded) << c.a << " " << c.b;
    EXPECT_EQ(editDistance(c.b, c.a), c.folded) << c.b << " " << c.a;
    EXPECT_EQ(editDistance(c.a, c.b, false), c.exact) << c.a << " " << c.b;
  }
}

// Long names differing in their middle cost the band, not the square.
TEST(EditDistance, LongNames) {
  std::string a(1 << 20, 'a');
  std::string b = a;
  b[1000] = 'b';
  b[500000] = 'c';
  EXPECT_EQ(editDistance(a, b), 2u);
  b[700000] = 'd';
  EXPECT_EQ(editDistance(a, b), 3u);
}

TEST(ClosestName, PicksTheClosestFirstOffered) {
  struct Case {
    std::string name;
    std::vector<std::string> candidates;
    std::string best;
  } cases[] = {
      {"custmer", {"customers", "customer", "costumer"}, "customer"},
      {"Orders", {"order", "ORDERS", "orders"}, "orders"},  // then fewest case changes
      {"abc", {"abd", "abe"}, "abd"},                       // then the first
      {"ab", {"cd", "ba"}, "ba"},                           // fewer edits than bytes
      {"x", {"y", "X"}, "X"},
      {"x", {"y"}, ""},
      {"name", {"nothing", "else"}, ""},
  };
  for (const Case& c : cases) {
    ClosestName closest(c.name);
    for (const std::string& candidate : c.candidates) closest.offer(candidate);
    EXPECT_EQ(std::string(closest.best()), c.best) << c.name;
  }
}

// A side of (table, column) pairs.
std::vector<NamedColumn> sideOf(const std::vector<std::pair<std::string, std::string>>& columns) {
  std::vector<NamedColumn> side;
  for (const auto& [table, name] : columns) side.push_back({name, table});
  return side;
}

TEST(NearPair, NamesTheColumnsMostLikelyMeantAsOne) {
  using Columns = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Columns left, right;
    std::string pair;  // "left=right", or empty for none
  } cases[] = {
      {{{"a", "ID"}, {"a", "x"}}, {{"b", "id"}, {"b", "y"}}, "ID=id"},
      {{{"a", " name"}}, {{"b", "name"}}, " name=name"},
      {{{"a", "Name\t"}}, {{"b", " name "}}, "Name\t= name "},
      {{{"orders", "customer_id"}, {"orders", "total"}}, {{"customers", "id"}}, "customer_id=id"},
      {{{"orders", "id"}}, {{"customers", "customer_id"}}, "id=customer_id"},
      {{{"a", "id_customer"}}, {{"customers", "id"}}, "id_customer=id"},  // a suffix
      {{{"a", "x_code"}}, {{"b", "code"}}, "x_code=code"},  // an affix naming no table
      {{{"a", "Dept_ID"}}, {{"dept", "id"}}, "Dept_ID=id"},
      // case before an affix, an affix naming a table before one naming none
      {{{"a", "ref_id"}, {"a", "KEY"}}, {{"b", "id"}, {"b", "key"}}, "KEY=key"},
      {{{"o", "ref_id"}, {"o", "cust_id"}}, {{"customers", "id"}}, "cust_id=id"},
      // the first on the right, then on the left
      {{{"a", "X"}, {"a", "y"}}, {{"b", "Y"}, {"b", "x"}}, "y=Y"},
      {{{"a", "K"}, {"a", " k"}}, {{"b", "k "}}, "K=k "},
      {{{"a", "a_b_c"}}, {{"b", "c"}}, "a_b_c=c"},  // the last '_'
      {{{"a", "a_b_c"}}, {{"b", "a"}}, "a_b_c=a"},  // the first
      {{{"a", "a_b_c"}}, {{"b", "b"}}, ""},         // neither
      {{{"a", "ident"}}, {{"b", "id"}}, ""},        // no '_': not an affix
      {{{"a", "id_"}}, {{"b", "_id"}}, ""},
      {{{"a", ""}}, {{"b", " "}}, ""},  // no names at all
      {{}, {{"b", "id"}}, ""},
  };
  for (const Case& c : cases) {
    const std::vector<NamedColumn> left = sideOf(c.left), right = sideOf(c.right);
    const auto near = nearPair(left, right);
    const std::string got =
        near ? std::string(near->left) + "=" + std::string(near->right) : std::string();
    EXPECT_EQ(got, c.pair) << (c.left.empty() ? "" : c.left[0].second);
  }
}

TEST(Loosened, TrimsSpacesAndFoldsAsciiCase) {
  EXPECT_EQ(loosened("  Ab C\t"), "ab c");
  EXPECT_EQ(loosened("\xc3\x89t\xc3\xa9"), "\xc3\x89t\xc3\xa9");  // bytes past ASCII kept
  EXPECT_EQ(loosened(" \t "), "");
}

}  // namespace
}  // namespace natjoin
