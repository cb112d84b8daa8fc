#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "natjoin.h"
#include "reference.h"

namespace natjoin {
namespace {

std::string runOn(std::string_view text) {
  std::ostringstream out;
  run(text, out);
  return out.str();
}

TEST(Run, CopiesTheInputThenWritesTheResult) {
  struct Case {
    const char* what;
    std::string in;
    std::string result;  // what follows the copy of the input
  } cases[] = {
      {"empty input", "", ""},
      {"no query names", "q()\nt(a int)\n1\n", ""},
      {"a query line without parenthesis", "q t\nt(a int)\n1\n", ""},
      {"two tables",
       "q(emp, dept)\nemp(id int, dno int, name varchar(20))\n1,10,'Anna'\n2,20,'Bela'\n"
       "dept(dno int, dname varchar(10))\n10,'Sales'\n20,'IT'\n",
       "\nresult(id int, dno int, name varchar(20), dname varchar(10))\n"
       "1,10,'Anna','Sales'\n2,20,'Bela','IT'\n"},
      {"the last cell keeps its last character",
       "q(e, d)\ne(id int, name text, dno int)\n1,'Anna',10\nd(dno int, dn text)\n10,'S'\n",
       "\nresult(id int, name text, dno int, dn text)\n1,'Anna',10,'S'\n"},
      {"one table comes back as it is, duplicates once each", "q(t)\nt(a int)\n1\n1\n2\n",
       "\nresult(a int)\n1\n1\n2\n"},
      {"a table named twice is joined with itself", "q(t, t)\nt(a int)\n1\n1\n",
       "\nresult(a int)\n1\n1\n1\n1\n"},
      {"a first name without table starts empty", "q(x, t)\nt(a int)\n1\n", "\nresult(a int)\n"},
      {"names without table are skipped", "q(t, x, u)\nt(a int)\n1\nu(a int, b text)\n1,'y'\n",
       "\nresult(a int, b text)\n1,'y'\n"},
      {"no name matches", "q(x, y)\nt(a int)\n1\n", "\nresult()\n"},
      {"a last line without line break gets one", "q(t)\nt(a int)\n5", "\nresult(a int)\n5\n"},
      {"Windows line ends", "q(t)\r\nt(a int)\r\n5\r\n", "\nresult(a int)\n5\n"},
      {"numbers starting with 9 are bare", "q(t)\nt(a int)\n95\n9x\n'-3'\n",
       "\nresult(a int)\n95\n9x\n'-3'\n"},
      {"three tables",
       "q(o, c, p)\no(oid int, cid int, pid int)\n1,7,3\n2,8,3\n3,7,4\n"
       "c(cid int, cn text)\n7,'Ann'\n8,'Bo'\np(pid int, pn text)\n3,'pen'\n4,'ink'\n",
       "\nresult(oid int, cid int, pid int, cn text, pn text)\n"
       "1,7,3,'Ann','pen'\n2,8,3,'Bo','pen'\n3,7,4,'Ann','ink'\n"},
  };
  for (const Case& c : cases) {
    std::string copy = c.in;
    if (!copy.empty() && copy.back() != '\n') copy += '\n';
    EXPECT_EQ(runOn(c.in), copy + c.result) << c.what;
  }
}

// Inputs whose fold is easy to get wrong: extra cells shift later keys, rows short
// of a key, repeated tables and columns, Cartesian steps in the middle.
TEST(Run, StreamingMatchesTheHeldFold) {
  const char* inputs[] = {
      "q(a, b, c)\na(k int, x text)\n1,'p','extra'\n2,'q'\nb(k int, y text)\n1,'r'\n2,'s','more'\n"
      "c(y text, z text)\n'r','t'\n's','u'\n'more','v'\n",
      "q(a, b, a, b)\na(k int)\n1\n2\n1\nb(k int, v text)\n1,'x'\n1,'y'\n3,'z'\n",
      "q(a, n, b)\na(k int)\n1\n2\nn(m int)\n7\n8\nb(k int, m int)\n1,8\n2,7\n2,8\n",
      "q(a, b)\na()\nb(x int)\n1\n2\n",
      "q(a, b)\na(x int)\n'\nb(x int, y int)\n,1\n'',2\n",
      "q(a, b, c)\na(k int)\n1\nb(k int)\n1,2,3\nc(z int)\n9\n",
      "q(b, a)\na(k int, k int)\n1,1\n1,2\nb(k int)\n1\n2\n",
  };
  for (const char* in : inputs) EXPECT_EQ(runOn(in), testing::referenceOutput(in)) << in;
}

// Each further naming joins the table with the result so far; with distinct rows
// that gives the table back, however long the query.
TEST(Run, ATableNamedManyTimes) {
  std::string in = "q(t";
  for (int i = 0; i < 200000; ++i) in += ",t";
  in += ")\nt(a int, b text)\n1,'x'\n2,'y'\n";
  EXPECT_EQ(runOn(in), in + "\nresult(a int, b text)\n1,'x'\n2,'y'\n");
}

}  // namespace
}  // namespace natjoin
