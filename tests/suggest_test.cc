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

}  // namespace
}  // namespace natjoin
