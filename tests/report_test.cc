/*
 * Checks the exact English made from notices and join reports, so that a changed word, plural or
 * line break fails here. The calls build on one another: fill puts parts into a pattern,
 * warningText turns one notice into a sentence, and warningLines adds the input's name, line
 * numbers and the counts of warnings that Diagnostics did not keep. explainLines gets Report
 * values built by hand, with no join run, so their row counts are plain inputs. The tests share no
 * state.
 */
#include "io/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// GCC 12 takes the index of a variant in a braced table of cases for unset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace natjoin::io {
namespace {

TEST(Fill, TakesThePartsInOrder) {
  EXPECT_EQ(fill("{} and {}", {"a", "b"}), "a and b");
  EXPECT_EQ(fill("{}{}", {"{}", "x"}), "{}x");  // a part is never filled in turn
  // With fewer parts than placeholders, those left over stay in the text as {}. A part too many,
  // as in the next check, is dropped without an error.
  EXPECT_EQ(fill("{} and {}", {"a"}), "a and {}");
  EXPECT_EQ(fill("none", {"a"}), "none");
}

// The notices are built directly and all have offset 0: warningText gives the sentence alone, with
// no input name or line number in front.
TEST(WarningText, OneSentencePerKind) {
  struct Case {
    Notice notice;
    // The long name keeps 60 of its 104 bytes: the escape byte, the three characters after it and
    // 56 x's. The escape byte is written as four characters, so 63 characters stand before the
    // dots.
    std::string text;
  };
  // A NoSharedColumn notice holds the right table first, though its sentence names the left side
  // first: {"courses", 3, "students", 4} gives 4 x 3 = 12 rows. An empty left name stands for the
  // result so far. When the left count is nullopt there is no product to give, so the text states
  // the rows matched for each row so far.
  const std::vector<Case> cases = {
      {{0, notice::UnknownTable{"enrollments", "enrolments"}},
       "no table is named 'enrollments': the query skips it; did you mean 'enrolments'?"},
      {{0, notice::UnknownTable{"nope", ""}}, "no table is named 'nope': the query skips it"},
      {{0, notice::DuplicateTable{"t", 3, 0}},
       "table 't' is defined again: this one is skipped with its 3 rows; the first one is at line "
       "7"},
      {{0, notice::DuplicateTable{"t", 1, 0}},
       "table 't' is defined again: this one is skipped with its 1 row; the first one is at line "
       "7"},
      {{0, notice::DuplicateTable{"t", 0, 0}},
       "table 't' is defined again: this one is skipped; the first one is at line 7"},
      {{0, notice::BadHeader{"-1,'Suspense'", 2, "accounts"}},
       "line '-1,'Suspense'' opens a table but has no \"(\": it took 2 row lines from table "
       "'accounts' (a row line begins with a digit or a quote)"},
      {{0, notice::BadHeader{".5", 1, "t"}},
       "line '.5' opens a table but has no \"(\": it took 1 row line from table 't' (a row line "
       "begins with a digit or a quote)"},
      {{0, notice::BadHeader{"-1", 0, "t"}},
       "line '-1' opens a table but has no \"(\" (a row line begins with a digit or a quote)"},
      {{0, notice::BadHeader{"1,2", 3, ""}},  // the line after the query line: its rows are its own
       "line '1,2' opens a table but has no \"(\" (a row line begins with a digit or a quote)"},
      {{0, notice::BadHeader{"v(id int, note text", 4, "u"}},
       "header line 'v(id int, note text' has no \")\": its columns run to the end of the line"},
      {{0, notice::NoSharedColumn{"courses", 3, "students", 4}},
       "table 'students' (4 rows) and table 'courses' (3 rows) share no column: every pair of "
       "rows matches (4 x 3 = 12 rows)"},
      {{0, notice::NoSharedColumn{"c", 1, "", 1}},
       "the result so far (1 row) and table 'c' (1 row) share no column: every pair of rows "
       "matches (1 x 1 = 1 row)"},
      {{0, notice::NoSharedColumn{"c", 2, "", std::nullopt}},
       "the result so far and table 'c' (2 rows) share no column: every pair of rows matches "
       "(2 rows for each row so far)"},
      // Past 64 bits, the product is still spelt out.
      {{0, notice::NoSharedColumn{"b", 10000000000, "a", 10000000000}},
       "table 'a' (10000000000 rows) and table 'b' (10000000000 rows) share no column: every "
       "pair of rows matches (10000000000 x 10000000000 = 100000000000000000000 rows)"},
      {{0, notice::NoSharedColumn{"b", 1, "a", 2, std::pair("ID", "id")}},
       "table 'a' (2 rows) and table 'b' (1 row) share no column: every pair of rows matches "
       "(2 x 1 = 2 rows); did you mean to join 'ID' with 'id'?"},
      {{0, notice::NoSharedColumn{"c", 1, "", 3, std::pair(" name\t", "name")}},
       "the result so far (3 rows) and table 'c' (1 row) share no column: every pair of rows "
       "matches (3 x 1 = 3 rows); did you mean to join ' name\\t' with 'name'?"},
      {{0, notice::CellCount{"t", 3, 2}}, "a row of table 't' has 3 cells for its 2 columns"},
      {{0, notice::CellCount{"t", 1, 1}}, "a row of table 't' has 1 cell for its 1 column"},
      {{0, notice::OpenQuote{"t"}},
       "a text cell in a row of table 't' has no closing quote: it runs to the end of the line"},
      {{0, notice::Tab{"emp", "\t'Anna'"}},
       "cell '\\t'Anna'' of table 'emp' begins or ends with a tab, which is not trimmed"},
      // what the input holds reaches the terminal escaped and cut
      {{0, notice::UnknownTable{"\x1b[2J" + std::string(100, 'x'), ""}},
       "no table is named '\\x1b[2J" + std::string(56, 'x') + "...': the query skips it"},
      {{0, notice::Tab{"t\x9b", "\t\x1b]0;x\x07"}},
       "cell '\\t\\x1b]0;x\\x07' of table 't\\x9b' begins or ends with a tab, which is not "
       "trimmed"},
  };
  // The 7 is the line of the first table of that name, passed in because warningText gets no input
  // in which to count lines. Of the expected texts, just those for DuplicateTable show it.
  for (const Case& c : cases) EXPECT_EQ(warningText(c.notice, 7), c.text);
}

TEST(WarningLines, ByLineThenTheCounts) {
  // Lines 1-3 end with CR LF, line 4 is empty; lines 1, 2, 3, 5 and 6 start at
  // offsets 0, 6, 12, 16 and 19.
  const std::string input = "q(t)\r\nt(a)\r\nx\r\n\n-1\nt(b)\n";
  // The first argument of warn is the group a warning counts under, the second its own offset.
  // Group 6 is the table whose header t(a) starts at offset 6; group 0 is what comes before a
  // table.
  Diagnostics d;
  // Added with offsets 16, 0, 19 and 12, so the expected text matches only if the warnings are put
  // in order of offset.
  d.warn(6, 16, notice::BadHeader{"-1", 0, "t"});
  d.warn(0, 0, notice::UnknownTable{"u", ""});
  d.warn(6, 19, notice::DuplicateTable{"t", 0, 6});
  d.warn(6, 12, notice::BadHeader{"x", 0, "t"});
  // Ten of a kind are kept for a group, so two of these twelve are only counted. They share offset
  // 12 with the warning for x added before them, and warnings of equal offset stay in the order
  // they were added.
  for (int i = 0; i < 12; ++i) d.warn(6, 12, notice::CellCount{"t", 2, 1});
  // With the ten from the loop below this makes eleven BadHeader warnings in group 0, one past the
  // limit. The two in group 6 have their own count and are both kept.
  d.warn(0, 6, notice::BadHeader{"t", 0, ""});
  for (int i = 0; i < 10; ++i) d.warn(0, 6, notice::BadHeader{"t", 0, ""});
  std::string want =
      "natjoin: in\\x1b.txt:1: warning: no table is named 'u': the query skips it\n"
      "natjoin: in\\x1b.txt:2: warning: line 't' opens a table but has no \"(\" (a row line "
      "begins with a digit or a quote)\n";
  std::string same = want.substr(want.find('\n') + 1);
  for (int i = 1; i < 10; ++i) want += same;
  want +=
      "natjoin: in\\x1b.txt:3: warning: line 'x' opens a table but has no \"(\" (a row line "
      "begins with a digit or a quote)\n";
  for (int i = 0; i < 10; ++i)
    want += "natjoin: in\\x1b.txt:3: warning: a row of table 't' has 2 cells for its 1 column\n";
  want +=
      "natjoin: in\\x1b.txt:5: warning: line '-1' opens a table but has no \"(\" (a row line "
      "begins with a digit or a quote)\n"
      "natjoin: in\\x1b.txt:6: warning: table 't' is defined again: this one is skipped; the "
      "first one is at line 2\n"
      "natjoin: in\\x1b.txt:2: warning: 1 more warning of this kind before the first table\n"
      "natjoin: in\\x1b.txt:3: warning: 2 more warnings of this kind for table 't'\n";
  EXPECT_EQ(warningLines("in\x1b.txt", input, d), want);
}

TEST(WarningLines, TheCountLineNamesTheTable) {
  Diagnostics d;
  // Two kinds in one group have separate limits: 12 of this kind leave 2 over, and 13 of the next
  // leave 3. Group 0 is called the query line for both, unlike for BadHeader in the test above.
  for (int i = 0; i < 12; ++i) d.warn(0, 0, notice::UnknownTable{"x", ""});
  for (int i = 0; i < 13; ++i) d.warn(0, 0, notice::NoSharedColumn{"u", 1, "", 1});
  for (int i = 0; i < 11; ++i) d.warn(2, 4, notice::BadHeader{"-1", 0, "t"});
  // The group is the table at offset 2, whose header reads t, but the notice names u. The count
  // line must take its name from the notice.
  for (int i = 0; i < 11; ++i) d.warn(2, 4, notice::Tab{"u", "\t"});
  std::string lines = warningLines("-", "q\nt\n-1\n", d);
  EXPECT_NE(lines.find("natjoin: -:1: warning: 2 more warnings of this kind for the query line\n"),
            std::string::npos);
  EXPECT_NE(lines.find("natjoin: -:1: warning: 3 more warnings of this kind for the query line\n"),
            std::string::npos);
  EXPECT_NE(lines.find("natjoin: -:3: warning: 1 more warning of this kind for table 't'\n"),
            std::string::npos);
  EXPECT_NE(lines.find("natjoin: -:3: warning: 1 more warning of this kind for table 'u'\n"),
            std::string::npos);
  EXPECT_EQ(warningLines("-", "q\n", Diagnostics()), "");
}

TEST(WarningLine, HasNoLineNumber) { EXPECT_EQ(warningLine("text"), "natjoin: warning: text\n"); }

TEST(ExplainLines, OneLinePerStep) {
  Report r;
  r.firstTable = "students";
  r.firstRows = 4;
  // The numbers are the rows on the left, the rows of the new table and the rows joined. The left
  // rows of each later step repeat what the step before gave: 6, then 0.
  r.steps.push_back(StepReport{"students", "enrolments", {"id"}, 4, 6, 6});
  // The final 5 counts left rows that would match loosely; steps without it get no such remark.
  r.steps.push_back(StepReport{"", "courses", {"cid", "name"}, 6, 3, 0, 5});
  r.steps.push_back(StepReport{"", "rooms", {}, 0, 1, 0});
  const std::string input = "q(students, enrolments, courses, rooms)\n";
  EXPECT_EQ(explainLines(input, r, 0.25),
            "natjoin: explain: first table 'students': 4 rows\n"
            "natjoin: explain: join 1: table 'students' (4 rows) and table 'enrolments' (6 rows) "
            "on id: 6 rows\n"
            "natjoin: explain: join 2: the result so far (6 rows) and table 'courses' (3 rows) on "
            "cid, name: 0 rows; 5 rows of the left side would match ignoring letter case and "
            "surrounding spaces\n"
            "natjoin: explain: join 3: the result so far (0 rows) and table 'rooms' (1 row), no "
            "shared column: 0 rows\n"
            "natjoin: explain: result: 0 rows in 0.250 s\n");
}

TEST(ExplainLines, OneRowWouldMatchLoosely) {
  Report r;
  r.firstTable = "a";
  r.firstRows = 1;
  r.steps.push_back(StepReport{"a", "b", {"name"}, 1, 2, 0, 1});
  EXPECT_EQ(explainLines("q(a, b)\n", r, 0),
            "natjoin: explain: first table 'a': 1 row\n"
            "natjoin: explain: join 1: table 'a' (1 row) and table 'b' (2 rows) on name: 0 rows; 1 "
            "row of the left side would match ignoring letter case and surrounding spaces\n"
            "natjoin: explain: result: 0 rows in 0.000 s\n");
}

TEST(ExplainLines, WhenThereIsNoFirstTable) {
  Report r;
  // The report names no first table, so x has to come from the query line, found after a blank
  // line and escaped for the terminal.
  EXPECT_EQ(explainLines("\nq(x\x1b)\n", r, 1),
            "natjoin: explain: no table is named 'x\\x1b', the first in the query: the result "
            "starts empty\n"
            "natjoin: explain: result: 0 rows in 1.000 s\n");
  // Without a name in the query there is no result to count, so the last line says "done" in place
  // of "result".
  EXPECT_EQ(explainLines("q()\nt(a)\n", r, 0.0004),
            "natjoin: explain: the query line names no table: no result\n"
            "natjoin: explain: done in 0.000 s\n");
}

TEST(ExplainLines, ManySharedColumns) {
  Report r;
  r.firstTable = "a";
  r.firstRows = 1;
  StepReport step{"a", "b", {}, 1, 1, 1};
  std::vector<std::string> names;
  // Ten column names are spelt out at most, so twelve leave "and 2 more".
  for (int i = 0; i < 12; ++i) names.push_back("c" + std::to_string(i));
  for (const std::string& n : names) step.columns.push_back(n);
  r.steps.push_back(step);
  const std::string lines = explainLines("q(a, b)\n", r, 0);
  EXPECT_NE(lines.find(" on c0, c1, c2, c3, c4, c5, c6, c7, c8, c9 and 2 more: 1 row\n"),
            std::string::npos)
      << lines;
}

}  // namespace
}  // namespace natjoin::io
