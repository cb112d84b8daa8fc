#include "input/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "io/report.h"

namespace natjoin {

// A notice as a failed expectation shows it: its kind, offset and text.
void PrintTo(const Notice& n, std::ostream* os) {
  *os << static_cast<int>(n.kind()) << "@" << n.offset << " " << io::warningText(n);
  if (n.related()) *os << " related@" << *n.related();
}

namespace {

using Texts = std::vector<std::string>;

Texts texts(const std::vector<std::string_view>& v) { return Texts(v.begin(), v.end()); }

TEST(ReadQueryLine, NamesBetweenTheParentheses) {
  struct Case {
    std::string line;
    Texts names;
  } cases[] = {
      {"q(emp, dept)", {"emp", "dept"}},
      {"q(emp ,dept)", {"emp", "dept"}},
      {"q( emp , dept )", {"emp", "dept"}},
      {"q(emp,,dept)", {"emp", "dept"}},
      {"q(emp)  ", {"emp"}},
      {"q(a)b)", {"a)b"}},     // up to the last ")"
      {"q(a, b", {"a", "b"}},  // no ")": to the end of the line
      {"q emp dept", {}},      // no "(": no tables
      {"q()", {}},
      {"(x)", {"x"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> names;
    readQueryLine(c.line, names);
    EXPECT_EQ(texts(names), c.names) << c.line;
  }
}

TEST(ReadHeaderLine, NameColumnsAndTypes) {
  struct Case {
    std::string line;
    std::string name;
    Texts headers;
    Texts types;
  } cases[] = {
      {"emp(id int, name varchar(20), dno int)",
       "emp",
       {"id", "name", "dno"},
       {"int", "varchar(20)", "int"}},
      {"t(price decimal(10,2))", "t", {"price"}, {"decimal(10,2)"}},
      {"t(name character varying(20))", "t", {"name"}, {"character varying(20)"}},
      {" emp ( id  int ,dno int)  ", "emp", {"id", "dno"}, {"int", "int"}},
      {"t(x int)  ", "t", {"x"}, {"int"}},
      {"t(v varchar(20)) ", "t", {"v"}, {"varchar(20)"}},
      {"emp(id)", "emp", {"id"}, {""}},
      {"emp(id, n text)", "emp", {"id", "n"}, {"", "text"}},
      {"t()", "t", {}, {}},
      {"t", "t", {}, {}},
      {"t(a int,, b int)", "t", {"a", "b"}, {"int", "int"}},
      {"t(a int, b int", "t", {"a", "b"}, {"int", "int"}},
  };
  for (const Case& c : cases) {
    TableText t;
    readHeaderLine(c.line, t);
    EXPECT_EQ(std::string(t.name), c.name) << c.line;
    const Columns columns = readColumns(t.header);
    EXPECT_EQ(texts(columns.names), c.headers) << c.line;
    EXPECT_EQ(texts(columns.types), c.types) << c.line;
    EXPECT_EQ(t.columns, columns.names.size()) << c.line;
  }
}

// A whole input in a compact form: each table as "name:rows", rows as cells
// joined by "|" and separated by ";".
std::string describe(const Input& in) {
  std::string s = "q=";
  for (auto n : in.queryNames) s += std::string(n) + " ";
  for (const TableText& t : in.tables) {
    s += "| " + std::string(t.name) + ":";
    tabla loaded = load(t);
    for (std::size_t r = 0; r < loaded.rowCount(); ++r) {
      for (auto cell : loaded.row(r)) s += std::string(cell) + "|";
      s += ";";
    }
  }
  return s;
}

TEST(ProcessInput, ReadsTablesAndRows) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "q="},
      {"\n\n  \n", "q="},
      {"q(emp, dept)\nemp(id int, name varchar(20), dno int)\n1,'Anna',10\n2,'Bela',20\n"
       "dept(dno int, dname varchar(10))\n10,'Sales'\n20,'IT'",
       "q=emp dept | emp:1|Anna|10|;2|Bela|20|;| dept:10|Sales|;20|IT|;"},
      // a header line that ends the file is a table, line break or not
      {"q(t)\nt(a int)", "q=t | t:"},
      {"q(t)\nt(a int)\n", "q=t | t:"},
      // a line of spaces does not end a table
      {"q(t)\nt(a int)\n1\n   \n2\n", "q=t | t:1|;2|;"},
      {"q(t)\r\nt(a int)\r\n1\r\n\r\n2\r\n", "q=t | t:1|;2|;"},
      // a line that starts with neither digit nor quote opens the next table
      {"q(t)\nt(a int)\n1\n-2\n3\n", "q=t | t:1|;| -2:3|;"},
      {"q(t)\nt(a int)\n1\n x(b int)\n3\n", "q=t | t:1|;| x:3|;"},
      // the line after the query line is a header line, whatever it starts with
      {"q(t)\n1,2\n3\n", "q=t | 1,2:3|;"},
      // the first table of a name wins; the later one is dropped with its rows
      {"q(t)\nt(a int)\n1\nt(b int)\n2\nu(c int)\n3\n", "q=t | t:1|;| u:3|;"},
      {"q()\n(a)\n1\n(b)\n2\n", "q=| :1|;"},
      {"q(t)\nt\nt\nt\n", "q=t | t:"},
      // one carriage return ends a line; a second one belongs to the last cell,
      // on the last row of a table as on any other
      {"q(t)\nt(a)\n1\r\r\n", "q=t | t:1\r|;"},
      {"q(t)\nt(a)\n1\r\r\n2\r\r\nu(b)\n", "q=t | t:1\r|;2\r|;| u:"},
      {"q(t)\nt(a)\n1\r\r", "q=t | t:1\r|;"},
  };
  for (const Case& c : cases) {
    Input in;
    processInput(c.text, in);
    EXPECT_EQ(describe(in), c.expected) << c.text;
  }
}

TEST(ProcessInput, CountsRowLinesAndPlacesHeaders) {
  Input in;
  processInput("\nq(t, u)\nt(a)\n1\n\n2\r\nu\r\n3\n", in);
  ASSERT_EQ(in.tables.size(), 2u);
  EXPECT_EQ(in.tables[0].offset, 9u);
  EXPECT_EQ(in.tables[0].rows, 2u);
  EXPECT_EQ(in.tables[1].offset, 20u);
  EXPECT_EQ(in.tables[1].rows, 1u);
}

TEST(ProcessInput, TypesStayAlignedWithHeaders) {
  Input in;
  processInput("q(t)\nt(a, b int, c)\n", in);
  ASSERT_EQ(in.tables.size(), 1u);
  EXPECT_EQ(texts(readColumns(in.tables[0].header).types), (Texts{"", "int", ""}));
  EXPECT_EQ(in.find("t"), &in.tables[0]);
  EXPECT_EQ(in.find("u"), nullptr);
}

TEST(ProcessInput, WarnsOfWhatItSkips) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Notice> notices;
  } cases[] = {
      {"well formed", "q(a, b)\na(x int)\n1\nb(x int, y)\n1,2\n", {}},
      {"a name one edit off",
       "q(students, enrollments, courses)\nstudents(id)\nenrolments(id, cid)\ncourses(cid)\n",
       {{0, notice::UnknownTable{"enrollments", "enrolments"}}}},
      {"a name in other letter case",
       "q(Students)\nstudents(id)\n",
       {{0, notice::UnknownTable{"Students", "students"}}}},
      {"two neighbours swapped", "q(tb)\nbt(a)\n", {{0, notice::UnknownTable{"tb", "bt"}}}},
      {"the closest of several",
       "q(custmer)\ncustomers(a)\ncustomer(a)\n",
       {{0, notice::UnknownTable{"custmer", "customer"}}}},
      {"a case difference is closer than an edit",
       "q(Orders)\norder(a)\norders(a)\n",
       {{0, notice::UnknownTable{"Orders", "orders"}}}},
      {"nothing close", "q(t, nope)\nt(a)\n", {{0, notice::UnknownTable{"nope", ""}}}},
      // "x" is one edit from "t", but so is every one-letter name; and t is named already
      {"no suggestion of a single letter, nor of a named table",
       "q(x, t)\nt(a)\nu(a)\n",
       {{0, notice::UnknownTable{"x", ""}}}},
      {"a query line after blank lines",
       "\n \nq(t, x)\r\nt(a)\n",
       {{3, notice::UnknownTable{"x", ""}}}},
      {"every name that matches none",
       "q(x, t, y, x)\nt(a)\n",
       {{0, notice::UnknownTable{"x", ""}},
        {0, notice::UnknownTable{"y", ""}},
        {0, notice::UnknownTable{"x", ""}}}},
      {"a table named again",
       "q(t)\nt(a)\n1\nt(b)\n2\n\n3\nu(c)\n",
       {{12, notice::DuplicateTable{"t", 2, 5}}}},
      {"a row line that opens a table",
       "q(t)\nt(a)\n1\n-2,'x'\n3\n4\n",
       {{12, notice::BadHeader{"-2,'x'", 2, "t"}}}},
      {"rows counted from the table the line interrupts",
       "q(t)\nt(a)\n-1\n2\n.5\n",
       {{10, notice::BadHeader{"-1", 1, "t"}}, {15, notice::BadHeader{".5", 0, "t"}}}},
      {"a header without its closing parenthesis",
       "q(t, u)\nt(a)\n1\nu(a, b\r\n2\r\n",
       {{15, notice::BadHeader{"u(a, b", 1, "t"}}}},
      {"a parenthesis that closes before it opens",
       "q(t)\nt(a)\nu)a(\n",
       {{10, notice::BadHeader{"u)a(", 0, "t"}}}},
      {"the line after the query line",
       "q(t)\n1,2\n3\n",
       {{0, notice::UnknownTable{"t", ""}}, {5, notice::BadHeader{"1,2", 1, ""}}}},
      // the second "-1" is a table named twice too, but one warning says it
      {"a line without column list met twice",
       "q(t)\nt(a)\n-1\n-1\n",
       {{10, notice::BadHeader{"-1", 0, "t"}}, {13, notice::BadHeader{"-1", 0, "t"}}}},
      {"every kind at once, by offset",
       "q(T)\nt(a)\nt(a)\nx\n",
       {{0, notice::UnknownTable{"T", "t"}},
        {10, notice::DuplicateTable{"t", 0, 5}},
        {15, notice::BadHeader{"x", 0, "t"}}}},
  };
  for (const Case& c : cases) {
    Input in;
    Diagnostics d;
    processInput(c.text, in, &d);
    EXPECT_EQ(d.notices(), c.notices) << c.what;
    EXPECT_TRUE(d.dropped().empty()) << c.what;
  }
}

// Twenty-five of each kind for one table: ten kept, the rest counted.
TEST(ProcessInput, KeepsTenWarningsOfAKindPerTable) {
  std::string text = "q(t";
  for (int i = 0; i < 25; ++i) text += ", x" + std::to_string(i);
  text += ")\nt(a)\n";
  for (int i = 0; i < 25; ++i) text += "t(a)\n";
  text += "u(a)\n";
  for (int i = 0; i < 25; ++i) text += "-" + std::to_string(i) + "\n";
  Input in;
  Diagnostics d;
  processInput(text, in, &d);
  std::size_t kept[kWarningKinds] = {};
  for (const Notice& n : d.notices()) ++kept[static_cast<int>(n.kind())];
  EXPECT_EQ(kept[static_cast<int>(Warning::kUnknownTable)], 10u);
  EXPECT_EQ(kept[static_cast<int>(Warning::kDuplicateTable)], 10u);
  EXPECT_EQ(kept[static_cast<int>(Warning::kBadHeader)], 10u);
  auto named = [](const Notice& n) {
    return std::visit(
        [](const auto& p) -> std::string {
          if constexpr (requires { p.name; })
            return p.name;
          else if constexpr (requires { p.line; })
            return p.line;
          else
            return "";
        },
        n.parts);
  };
  std::vector<std::string> dropped;
  for (const Diagnostics::Dropped& x : d.dropped())
    dropped.push_back(std::to_string(static_cast<int>(x.kind)) + ":" + std::to_string(x.count) +
                      " last " + named(x.last));
  std::sort(dropped.begin(), dropped.end());
  // The duplicates count for the first t; the "-N" lines for u, the table before them.
  EXPECT_EQ(dropped, (Texts{"0:15 last x9", "1:15 last t", "2:15 last -9"}));
  EXPECT_EQ(d.total(), 75u);
}

// Suggestions are looked for only for the warnings kept, and within a budget:
// 100,000 unknown names against 100,000 tables of the same length stay linear.
TEST(ProcessInput, ManyUnknownNamesAgainstManyTables) {
  std::string text = "q(";
  for (int i = 0; i < 100000; ++i) text += "n" + std::to_string(100000 + i) + ",";
  text += ")\n";
  for (int i = 0; i < 100000; ++i) text += "t" + std::to_string(100000 + i) + "(a)\n";
  Input in;
  Diagnostics d;
  processInput(text, in, &d);
  EXPECT_EQ(d.total(), 100000u);
  ASSERT_EQ(d.notices().size(), 10u);
  EXPECT_EQ(d.notices()[0].parts, notice::Parts(notice::UnknownTable{"n100000", "t100000"}));
}

TEST(ProcessInput, ANoticeHoldsTheStartOfALongLine) {
  const std::string line = "-" + std::string(100000, 'x');
  Input in;
  Diagnostics d;
  processInput("q(t)\nt(a)\n" + line + "\n", in, &d);
  ASSERT_EQ(d.notices().size(), 1u);
  EXPECT_EQ(std::get<notice::BadHeader>(d.notices()[0].parts).line, line.substr(0, 1024));
}

// A large input is cut into tables on several threads, in stretches of lines:
// tables that run across a stretch's end, blank lines, carriage returns and lines
// without a column list must come out as one thread reads them.
TEST(ProcessInput, SeveralThreadsReadWhatOneReads) {
  std::string text = "q(t0, t1)\n7,'row after the query line opens a table'\n";
  for (int t = 0; t < 400; ++t) {
    text += t % 37 == 5 ? "-1,'opens a table of its own'\n"
                        : "t" + std::to_string(t % 300) + "(a int, b text)\n";
    const int rows = t % 50 == 0 ? 200000 : t % 7;                    // some tables span stretches
    if (t == 120) text += "1,'" + std::string(3 << 20, 'w') + "'\n";  // a row of many
    for (int r = 0; r < rows; ++r) {
      text += std::to_string(r) + ",'x" + std::to_string(r % 10) + "'";
      text += r % 11 == 0 ? "\r\r\n" : "\n";
      if (r % 1000 == 0) text += "  \n\n";
    }
  }
  ASSERT_GT(text.size(), std::size_t{16} << 20);
  // Many threads, and many told of what they have scanned, read what one reads.
  std::atomic<std::size_t> told{0};
  const SpentInput spent = [&](std::string_view) { ++told; };
  for (const SpentInput* tell : {static_cast<const SpentInput*>(nullptr), &spent})
    for (unsigned threads : {8u, 3u}) {
      Input one, many;
      Diagnostics d1, dn;
      processInput(text, one, &d1, 1);
      processInput(text, many, &dn, threads, tell);
      ASSERT_EQ(one.tables.size(), many.tables.size());
      for (std::size_t i = 0; i < one.tables.size(); ++i) {
        const TableText &a = one.tables[i], &b = many.tables[i];
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.header, b.header) << i;
        EXPECT_EQ(a.columns, b.columns) << i;
        EXPECT_EQ(a.offset, b.offset) << i;
        EXPECT_EQ(a.rows, b.rows) << i;
        EXPECT_EQ(a.body.data(), b.body.data()) << i;
        EXPECT_EQ(a.body.size(), b.body.size()) << i;
      }
      EXPECT_EQ(one.queryNames, many.queryNames);
      EXPECT_GT(d1.total(), 0u);  // lines without a column list, tables named twice
      EXPECT_EQ(d1.total(), dn.total());
      ASSERT_EQ(d1.notices().size(), dn.notices().size());
      for (std::size_t i = 0; i < d1.notices().size(); ++i) {
        EXPECT_EQ(d1.notices()[i], dn.notices()[i]);
      }
    }
  EXPECT_GT(told.load(), 1u);
}

}  // namespace
}  // namespace natjoin

namespace natjoin {
namespace {

// Pieces done on many threads in any order: each group is told once, when its
// last piece is done, of everything up to its end; none is left untold, and
// begin() holds a thread back only until the groups two before are told.
TEST(SpentGroups, TellsEachGroupOnceItsPiecesAreDone) {
  const std::string whole(1000, 'x');
  for (std::size_t perGroup : {1, 3, 7, 2000})
    for (unsigned threads : {1u, 4u, 16u}) {
      std::mutex mutex;
      std::vector<std::size_t> ends;
      const SpentInput spent = [&](std::string_view part) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(part.data(), whole.data());
        ends.push_back(part.size());
      };
      const std::size_t pieces = whole.size() / 10;
      SpentGroups groups(&spent, whole, pieces, perGroup);
      std::atomic<std::size_t> next{0};
      std::vector<std::thread> workers;
      for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
          std::minstd_rand random(t);
          for (std::size_t k; (k = next.fetch_add(1)) < pieces;) {
            const SpentGroups::Piece piece = groups.begin(k, whole.data() + 10 * (k + 1));
            if (random() % 4 == 0) std::this_thread::yield();
          }
        });
      for (std::thread& w : workers) w.join();
      std::sort(ends.begin(), ends.end());
      std::vector<std::size_t> want;
      for (std::size_t g = 0; g * perGroup < pieces; ++g)
        want.push_back(10 * std::min(pieces, (g + 1) * perGroup));
      EXPECT_EQ(ends, want) << perGroup << " " << threads;
    }
}

}  // namespace
}  // namespace natjoin
