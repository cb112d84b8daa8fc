/*
 * Checks hozzaad, which joins two tables on the column names they share, by comparing the drawn
 * text of its result with literal text. Small cases go through make, which builds each operand,
 * then hozzaad, then drawn, so header order, types, row order and quoting are all checked in one
 * string. Two further tests build their tables by hand, for types that differ between the operands
 * and for thousands of keys.
 */
#include "join/join.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace natjoin {
namespace {

struct TableCase {
  std::vector<std::string_view> headers;
  std::vector<std::vector<std::string_view>> rows;
};

// Only a column named "id" gets type int. Rows go in at whatever length they have, so a case can
// give one fewer or more cells than there are headers.
tabla make(const TableCase& s) {
  tabla t;
  for (auto h : s.headers) {
    t.addHeader(h);
    t.addHeaderType(std::string(h) == "id" ? "int" : "text");
  }
  for (const auto& r : s.rows) t.addRow(Row(r));
  return t;
}

std::string drawn(const tabla& t) {
  std::ostringstream out;
  t.drawData(out);
  return out.str();
}

// A's rows set the outer order and B's the inner: with A keys x, y, x and B keys x, y, x, the
// result has 2 + 1 + 2 = 5 rows, A's first x taking B's 10 and then 30.
TEST(Hozzaad, FollowsTheRowOrderOfBothOperands) {
  struct Case {
    const char* what;
    TableCase a, b;
    // Quotes follow a cell's contents, not its column's type: under text headers 01 stays bare
    // while 'x' is quoted.
    std::string expected;
  } cases[] = {
      {"match on a shared column",
       {{"id", "name"}, {{"1", "Anna"}, {"2", "Bela"}}},
       {{"id", "city"}, {{"2", "Oslo"}, {"1", "Rome"}, {"3", "Lima"}}},
       "\nresult(id int, name text, city text)\n1,'Anna','Rome'\n2,'Bela','Oslo'\n"},
      {"several matches keep B's order",
       {{"k", "a"}, {{"x", "1"}, {"y", "2"}, {"x", "3"}}},
       {{"b", "k"}, {{"10", "x"}, {"20", "y"}, {"30", "x"}}},
       "\nresult(k text, a text, b text)\n'x',1,10\n'x',1,30\n'y',2,20\n'x',3,10\n'x',3,30\n"},
      {"no shared column: Cartesian product, A-major",
       {{"a"}, {{"1"}, {"2"}}},
       {{"b"}, {{"x"}, {"y"}}},
       "\nresult(a text, b text)\n1,'x'\n1,'y'\n2,'x'\n2,'y'\n"},
      {"an operand without rows",
       {{"id", "a"}, {}},
       {{"id", "b"}, {{"1", "x"}}},
       "\nresult(id int, a text, b text)\n"},
      {"an empty A takes B's columns and no rows",
       {{}, {}},
       {{"id", "b"}, {{"1", "x"}}},
       "\nresult(id int, b text)\n"},
      {"a repeated name in A must match on both",
       {{"x", "x"}, {{"1", "1"}, {"1", "2"}}},
       {{"x", "y"}, {{"1", "a"}, {"2", "b"}}},
       "\nresult(x text, x text, y text)\n1,1,'a'\n"},
      {"a repeated name in B pairs each occurrence",
       {{"x"}, {{"1"}, {"2"}}},
       {{"x", "x"}, {{"1", "1"}, {"2", "3"}}},
       "\nresult(x text)\n1\n"},
      {"extra cells of B are carried",
       {{"id"}, {{"1"}}},
       {{"id", "b"}, {{"1", "x", "extra", "more"}}},
       "\nresult(id int, b text)\n1,'x','extra','more'\n"},
      {"a row short of a key cell never matches",
       {{"k", "v"}, {{"1"}, {"2", "b"}}},
       {{"v", "w"}, {{"b", "ok"}, {}}},
       "\nresult(k text, v text, w text)\n2,'b','ok'\n"},
      {"duplicate rows come out once per pair",
       {{"k"}, {{"1"}, {"1"}}},
       {{"k", "v"}, {{"1", "a"}, {"1", "b"}}},
       "\nresult(k text, v text)\n1,'a'\n1,'b'\n1,'a'\n1,'b'\n"},
      {"keys differ by bytes, not by numeric value",
       {{"k"}, {{"1"}, {"01"}, {"1.0"}}},
       {{"k", "v"}, {{"01", "z"}}},
       "\nresult(k text, v text)\n01,'z'\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(hozzaad(make(c.a), make(c.b))), c.expected) << c.what;
}

TEST(Hozzaad, TypesComeFromAAndPlayNoPartInMatching) {
  tabla a, b;
  a.addHeader("id");
  a.addHeaderType("int");
  a.addRow({"1"});
  b.addHeader("id");
  b.addHeaderType("varchar");
  b.addHeader("n");  // no type: written as the empty text
  b.addRow({"1", "x"});
  tabla r = hozzaad(a, b);
  EXPECT_EQ(r.name(), "");
  EXPECT_EQ(drawn(r), "\nresult(id int, n )\n1,'x'\n");
}

TEST(Hozzaad, ManyKeysLandInTheirOwnGroups) {
  tabla a, b;
  a.addHeader("k");
  b.addHeader("k");
  b.addHeader("v");
  // Both vectors are filled before any row is made from them, so growth cannot move a string that
  // a row may refer to.
  std::vector<std::string> keys, values;
  for (int i = 0; i < 5000; ++i) {
    keys.push_back(std::to_string(i));
    values.push_back(std::to_string(i).append("v"));
  }
  // B goes in backwards, so ascending results can only come from A's order.
  for (int i = 4999; i >= 0; --i) b.addRow({keys[i], values[i]});
  for (int i = 0; i < 5000; i += 7) a.addRow({keys[i]});
  tabla r = hozzaad(a, b);
  // Rounds up: i runs 0, 7, ..., 4998, which is 715 rows. Asserting it first keeps i * 7 below
  // within keys and values.
  ASSERT_EQ(r.rowCount(), (5000u + 6) / 7);
  for (std::size_t i = 0; i < r.rowCount(); ++i) {
    ASSERT_EQ(r.row(i)[0], keys[i * 7]);
    ASSERT_EQ(r.row(i)[1], values[i * 7]);
  }
}

}  // namespace
}  // namespace natjoin
