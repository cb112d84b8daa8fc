#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "format/result_formats.h"
#include "natjoin.h"
#include "reference.h"

namespace natjoin {
namespace {

std::string runOn(std::string_view text, unsigned threads = 1) {
  std::ostringstream out;
  Options options;
  options.threads = threads;
  options.splitEverything = true;  // small inputs split among the threads too
  run(text, out, options);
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
      // A query line that ends with CR LF: every line break natjoin adds is CR LF.
      {"Windows line ends", "q(t)\r\nt(a int)\r\n5\r\n", "\r\nresult(a int)\r\n5\r\n"},
      {"CR LF after the query line only", "q(t)\r\nt(a int)\n5\n", "\r\nresult(a int)\r\n5\r\n"},
      {"LF after the query line", "q(t)\nt(a int)\r\n5\r\n", "\nresult(a int)\n5\n"},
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
  // The line break added after a last line without one follows the query line too.
  EXPECT_EQ(runOn("q(t)\r\nt(a int)\n5"), "q(t)\r\nt(a int)\n5\r\n\r\nresult(a int)\r\n5\r\n");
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
  for (const char* in : inputs)
    for (unsigned threads : {1u, 4u})
      EXPECT_EQ(runOn(in, threads), testing::referenceOutput(in)) << threads << " threads: " << in;
}

// An index writes its groups in the table's order while no key repeats: the
// first repeat, wherever it comes, makes it lay them out anew. Tables past a
// few hundred bytes are also read a second time in assert builds.
TEST(Run, SideTablesWhoseKeysRepeatLateOrNever) {
  auto side = [](int rows, int repeatAt, int shortAt) {
    std::string t = "b(k int, v text, w int)\n";
    for (int r = 0; r < rows; ++r) {
      if (r == shortAt) t += "\n,'no key'\n";
      // The repeat has row 0's key: k and w, the columns it shares with a.
      const bool repeat = r == repeatAt;
      t += std::to_string(repeat ? 0 : r) + ",'v" + std::to_string(r) + "'," +
           std::to_string(repeat ? 0 : r % 3) + "\n";
    }
    return t;
  };
  const std::string first = "a(k int, w int)\n0,0\n5,2\n39,0\n0,1\n7,1\n";
  for (int rows : {2, 40})
    for (int repeatAt : {-1, 1, rows - 1})
      for (int shortAt : {-1, 1}) {
        const std::string in = "q(a, b)\n" + first + side(rows, repeatAt, shortAt);
        for (unsigned threads : {1u, 4u})
          EXPECT_EQ(runOn(in, threads), testing::referenceOutput(in))
              << threads << " threads: " << in;
      }
}

// The result section alone, with --left (kLeft) or --full (kFull).
std::string outerOn(std::string_view text, testing::Outer outer, unsigned threads) {
  std::ostringstream out;
  Options options;
  options.threads = threads;
  options.splitEverything = true;
  options.resultOnly = true;
  options.left = outer == testing::Outer::kLeft;
  options.full = outer == testing::Outer::kFull;
  run(text, out, options);
  return out.str();
}

// The result section of the reference's fold.
std::string outerReference(std::string_view text, testing::Outer outer) {
  const std::string all = testing::referenceOutput(text, outer);
  std::string copy(text);
  if (!copy.empty() && copy.back() != '\n') copy += '\n';
  return all.size() > copy.size() ? all.substr(copy.size() + 1) : std::string();
}

// A missing cell is an empty field; a row whose last cell is missing ends
// with one comma more. Unmatched left rows come where their matches would;
// a step's unmatched right rows after every other row, in the table's order.
TEST(Run, LeftAndFullJoins) {
  using testing::Outer;
  struct Case {
    const char* what;
    const char* in;
    Outer outer;
    const char* rows;  // after the result's header line
  } cases[] = {
      {"a left row without match, in its place",
       "q(a, b)\na(k int, x text)\n1,'p'\n2,'q'\n3,'r'\nb(k int, y text)\n3,'s'\n1,'t'\n",
       Outer::kLeft, "1,'p','t'\n2,'q',,\n3,'r','s'\n"},
      {"duplicates on both sides",
       "q(a, b)\na(k int)\n1\n2\n1\nb(k int, y text)\n1,'s'\n1,'t'\n3,'u'\n3,'v'\n", Outer::kFull,
       "1,'s'\n1,'t'\n2,,\n1,'s'\n1,'t'\n3,'u'\n3,'v'\n"},
      {"an empty right table", "q(a, b)\na(k int)\n1\n2\nb(k int, y text, z text)\n", Outer::kFull,
       "1,,,\n2,,,\n"},
      {"an empty left table: every right row",
       "q(a, b)\na(k int, x text)\nb(y text, k int)\n'u',2\n", Outer::kFull, "2,,'u'\n"},
      {"a missing key cell matches nothing, not even an empty text",
       "q(a, b, c)\na(k int)\n1\n2\nb(k int, y text)\n1,''\nc(y text, z text)\n'','e'\n",
       Outer::kLeft, "1,'','e'\n2,,,\n"},
      {"matches at some steps only",
       "q(a, b, c)\na(k int, j int)\n1,7\n2,8\nb(k int, y text)\n1,'s'\nc(j int, z text)\n8,'w'\n",
       Outer::kLeft, "1,7,'s',,\n2,8,,'w'\n"},
      // ((a FULL b) FULL c): b's unmatched rows join c too, and c's rows that
      // matched one of them are not added again.
      {"several steps",
       "q(a, b, c)\na(k int, x text)\n1,'p'\n2,'q'\nb(k int, y text)\n1,'r'\n4,'s'\n5,'t'\n"
       "c(y text, z text)\n's','m'\n'zz','n'\n'r','o'\n",
       Outer::kFull, "1,'p','r','o'\n2,'q',,,\n4,,'s','m'\n5,,'t',,\n,,'zz','n'\n"},
      {"the join columns of a right row are its own, the rest missing",
       "q(a, b)\na(x text, k int, j int)\n'p',1,2\nb(j int, w text, k int)\n2,'v',1\n3,'u',1\n"
       "2,'t',9\n",
       Outer::kFull, "'p',1,2,'v'\n,1,3,'u'\n,9,2,'t'\n"},
  };
  for (const Case& c : cases)
    for (unsigned threads : {1u, 3u}) {
      const std::string got = outerOn(c.in, c.outer, threads);
      const std::size_t header = got.find('\n') + 1;
      EXPECT_EQ(got.substr(header), c.rows) << c.what << ", " << threads << " threads";
      EXPECT_EQ(got, outerReference(c.in, c.outer)) << c.what << ", " << threads << " threads";
    }
}

// Each spelling tells a missing cell from an empty text where it can: null
// against "" in JSON Lines, an empty field against '' in natjoin's format.
TEST(Run, MissingCellsInEverySpelling) {
  const std::string in = "q(a, b)\na(x text, k int)\n'',1\n'q',2\nb(k int, y text)\n1,''\n3,'s'\n";
  struct Case {
    format::ResultKind kind;
    const char* rows;  // after the header line
  } cases[] = {
      {format::ResultKind::kJsonLines,
       "{\"x\":\"\",\"k\":1,\"y\":\"\"}\n{\"x\":\"q\",\"k\":2,\"y\":null}\n"
       "{\"x\":null,\"k\":3,\"y\":\"s\"}\n"},
      {format::ResultKind::kCsv, "x,k,y\n\"\",1,\nq,2,\n\"\",3,s\n"},
      {format::ResultKind::kTsv, "x\tk\ty\n\t1\t\nq\t2\t\n\t3\ts\n"},
      {format::ResultKind::kNatjoin, "result(x text, k int, y text)\n'',1,''\n'q',2,,\n,3,'s'\n"},
  };
  // Each case's rows on one thread and on three, the columns `select` asks for.
  auto expectRows = [&](const Case& c, const std::vector<std::string>& select) {
    const auto spelling = format::resultFormat(c.kind, {});
    for (unsigned threads : {1u, 3u}) {
      std::ostringstream out;
      Options options;
      options.threads = threads;
      options.splitEverything = true;
      options.full = true;
      options.select = select;
      options.format = spelling.get();
      run(in, out, options);
      EXPECT_EQ(out.str(), c.rows) << select.size() << " selected, " << static_cast<int>(c.kind)
                                   << ", " << threads << " threads";
    }
  };
  for (const Case& c : cases) expectRows(c, {});
  // natjoin's own result, without a spelling, writes what --to natjoin does.
  EXPECT_EQ(outerOn(in, testing::Outer::kFull, 1),
            "result(x text, k int, y text)\n'',1,''\n'q',2,,\n,3,'s'\n");

  // --select keeps a missing cell missing, wherever it moves to, the last one too.
  const Case selected[] = {
      {format::ResultKind::kJsonLines,
       "{\"y\":\"\",\"x\":\"\"}\n{\"y\":null,\"x\":\"q\"}\n{\"y\":\"s\",\"x\":null}\n"},
      {format::ResultKind::kCsv, "y,x\n\"\",\n\"\",q\ns,\n"},
  };
  for (const Case& c : selected) expectRows(c, {"y", "x"});
  std::ostringstream own;
  Options options;
  options.full = true;
  options.resultOnly = true;
  options.select = {"y", "x"};
  run(in, own, options);
  EXPECT_EQ(own.str(), "result(y text, x text)\n'',''\n,'q'\n's',,\n");
}

// The outer joins' rows are the reference's on odd inputs too: short and long
// rows, repeated tables and columns, products, a first name without table.
TEST(Run, OuterJoinsMatchTheHeldFold) {
  const char* inputs[] = {
      "q(a, b, c)\na(k int, x text)\n1,'p','extra'\n2,'q'\n7\nb(k int, y "
      "text)\n1,'r'\n2,'s','more'\n"
      "9\nc(y text, z text)\n'r','t'\n's','u'\n'more','v'\n'w'\n",
      "q(a, b, a, b)\na(k int)\n1\n2\n1\nb(k int, v text)\n1,'x'\n1,'y'\n3,'z'\n",
      "q(a, n, b)\na(k int)\n1\n2\nn(m int)\n7\n8\nb(k int, m int)\n1,8\n2,7\n2,9\n",
      "q(x, a, b)\na(k int)\n1\nb(k int, y int)\n1,2\n3,4\n",
      "q(b, a)\na(k int, k int)\n1,1\n1,2\nb(k int)\n1\n2\n",
      "q(a, b, c)\na(k int)\n1\n2\nb(j int)\nc(k int, j int)\n1,5\n",
  };
  for (const char* in : inputs)
    for (testing::Outer outer : {testing::Outer::kLeft, testing::Outer::kFull})
      for (unsigned threads : {1u, 3u})
        EXPECT_EQ(outerOn(in, outer, threads), outerReference(in, outer))
            << static_cast<int>(outer) << ", " << threads << " threads: " << in;
}

// Large enough for many batches and chunks: a chain whose later keys come
// from earlier steps' rows, rows with cells missing or extra among them, and
// late rows whose matches outgrow a chunk's buffer. Every thread count writes
// the fold.
TEST(Run, ChainsAndOddRowsAcrossBatchesAndThreads) {
  std::string in = "q(f, a, b, c, z, m)\nf(id int, ka int, kc int)\n";
  for (int i = 0; i < 1500; ++i) {
    in += std::to_string(i) + "," + std::to_string(i % 50) + "," +
          std::to_string(i < 1200 ? i % 6 : 6);
    if (i % 97 == 5) in += ",'extra'";          // shifts every later position
    if (i % 89 == 3) in.resize(in.rfind(','));  // a key cell missing
    in += "\n";
  }
  in += "a(ka int, kb int, ta text)\n";
  for (int k = 0; k < 50; ++k) {
    in += std::to_string(k) + "," + std::to_string(k % 9) + ",'a" + std::to_string(k) + "'";
    if (k % 13 == 4) in += ",'odd'";
    in += "\n";
  }
  in += "b(kb int, tb text)\n";
  for (int k = 0; k < 9; ++k) in += std::to_string(k) + ",'b" + std::to_string(k) + "'\n";
  in += "c(kc int, kb int, tc text)\n";
  for (int k = 0; k < 7; ++k)
    for (int j = 0; j < 9; ++j)
      in += std::to_string(k) + "," + std::to_string(j) + ",'c, " + std::to_string(k) + "'\n";
  in += "z(kc int, zz int)\n";  // one row for each kc but the last, which has many
  for (int k = 0; k < 206; ++k)
    in += std::to_string(std::min(k, 6)) + "," + std::to_string(k) + "\n";
  in += "m(mm int)\n";  // no shared column: every row of the result so far, three times
  for (int k = 0; k < 3; ++k) in += std::to_string(k) + "\n";
  const std::string want = testing::referenceOutput(in);
  ASSERT_GT(want.size(), std::size_t{4} << 20);
  for (unsigned threads : {1u, 2u, 5u}) EXPECT_EQ(runOn(in, threads), want) << threads;
  for (testing::Outer outer : {testing::Outer::kLeft, testing::Outer::kFull}) {
    const std::string outerWant = outerReference(in, outer);
    for (unsigned threads : {1u, 5u})
      EXPECT_EQ(outerOn(in, outer, threads), outerWant) << static_cast<int>(outer) << threads;
  }
}

// A run tells Options::spent of what it has read, so that a mapped input can
// give its pages back: every stretch told lies in the input, the last ones
// reach the first table's end, and the output and warnings are as without it.
TEST(Run, TellsWhatItHasReadAndWritesTheSame) {
  std::string in = "q(f, u)\nf(id int, k int, note text)\n";
  for (int i = 0; i < 300000; ++i)
    in += std::to_string(i) + "," + std::to_string(i % 700) + ",'note " + std::to_string(i) +
          (i % 50000 == 7 ? "',9\n" : "'\n");  // a few rows of odd length, for warnings
  const std::size_t firstEnd = in.size();
  in += "u(k int, name text)\n";
  for (int k = 0; k < 700; ++k) in += std::to_string(k) + ",'n" + std::to_string(k) + "'\n";
  ASSERT_GT(firstEnd, std::size_t{6} << 20);  // cut into tables on several threads
  for (bool split : {false, true})
    for (unsigned threads : {1u, 4u, 9u}) {
      Options options;
      options.threads = threads;
      options.splitEverything = split;
      std::ostringstream plain;
      Report plainReport;
      run(in, plain, options, &plainReport);
      std::mutex mutex;
      std::vector<std::string_view> told;
      options.spent = [&](std::string_view part) {
        std::lock_guard lock(mutex);
        told.push_back(part);
      };
      std::ostringstream spent;
      Report spentReport;
      run(in, spent, options, &spentReport);
      EXPECT_EQ(spent.str(), plain.str()) << split << threads;
      EXPECT_EQ(spentReport.diagnostics.total(), plainReport.diagnostics.total())
          << split << threads;
      std::size_t reached = 0;
      for (std::string_view part : told) {
        ASSERT_TRUE(part.data() >= in.data() && part.data() + part.size() <= in.data() + in.size());
        reached = std::max<std::size_t>(reached, part.data() + part.size() - in.data());
      }
      EXPECT_GE(reached, firstEnd) << split << threads;
      // What --strict reads first is told too, and finds the same warnings.
      told.clear();
      Report checked;
      check(in, checked, options);
      EXPECT_EQ(checked.diagnostics.total(), plainReport.diagnostics.total()) << split << threads;
      EXPECT_FALSE(told.empty()) << split << threads;
    }
}

// Each further naming joins the table with the result so far; with distinct rows
// that gives the table back, however long the query.
TEST(Run, ATableNamedManyTimes) {
  std::string in = "q(t";
  for (int i = 0; i < 200000; ++i) in += ",t";
  in += ")\nt(a int, b text)\n1,'x'\n2,'y'\n";
  EXPECT_EQ(runOn(in), in + "\nresult(a int, b text)\n1,'x'\n2,'y'\n");
}

// Every part of a run (the cut into tables, the indexes, the chunks) starts at
// most this many threads, however many are asked for.
TEST(Run, ThreadsAreCapped) {
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(usableThreads(0), 1u);
  EXPECT_EQ(usableThreads(1), 1u);
  EXPECT_EQ(usableThreads(100000), std::min(4 * cpus, 256u));
}

// --explain looks again at the first step that gave no rows: its left rows
// whose key matches once case and surrounding spaces are ignored.
TEST(Run, ExplainCountsKeysThatMatchLoosely) {
  struct Case {
    const char* what;
    std::string in;
    std::vector<std::uint64_t> looseRows;  // per step
  } cases[] = {
      {"letter case",
       "q(a, b)\na(name text)\n'Anna'\n'bela'\n'Carl'\nb(name text)\n'anna'\n'BELA'\n",
       {2}},
      {"surrounding spaces", "q(a, b)\na(name text)\n'Anna '\nb(name text)\n' anna'\n", {1}},
      {"rows of the result so far",
       "q(m, l, r)\nm(id int, k text)\n1,'a'\n2,'b'\n2,'c'\nl(id int, name text)\n1,' anna'\n"
       "2,'BELA '\n3,'x'\nr(name text)\n'Anna'\n'Bela'\n",
       {0, 3}},
      {"every cell of the key",
       "q(a, b)\na(x text, y text)\n'A','b'\n'A','c'\nb(x text, y text)\n'a','B'\n",
       {1}},
      {"a quoted text and a bare cell", "q(a, b)\na(id text)\n' 1'\nb(id int)\n1\n", {1}},
      {"no near key", "q(a, b)\na(name text)\n'Anna'\nb(name text)\n'Anne'\n", {0}},
      {"a step with rows", "q(a, b)\na(name text)\n'x'\n'X'\nb(name text)\n'x'\n", {0}},
      {"only the first step of no rows",
       "q(a, b, c)\na(n text)\n'x'\nb(n text)\n'X'\nc(n text)\n'x'\n",
       {1, 0}},
      {"a right side of no rows", "q(a, b)\na(name text)\n'x'\nb(name text)\n", {0}},
  };
  for (const Case& c : cases)
    for (unsigned threads : {1u, 3u}) {
      std::ostringstream out;
      Options options;
      options.threads = threads;
      options.splitEverything = true;
      options.explain = true;
      Report report;
      run(c.in, out, options, &report);
      std::vector<std::uint64_t> got;
      for (const StepReport& step : report.steps) got.push_back(step.looseRows);
      EXPECT_EQ(got, c.looseRows) << c.what << ", " << threads << " threads";
    }
}

}  // namespace
}  // namespace natjoin

namespace natjoin {
namespace {

// The kinds of the warnings kept, by line.
std::vector<Warning> kinds(const Diagnostics& d) {
  std::vector<Warning> out;
  for (const Notice& n : d.notices()) out.push_back(n.kind());
  return out;
}

TEST(Run, SaysTheWarningsKnownBeforeTheJoinBeforeItsFirstByte) {
  // A bad row in the first table (found as it streams), in an indexed table,
  // a name that matches nothing and a step that pairs every row.
  const std::string in = "q(a, b, nothing, c)\na(x)\n1,2\n3\nb(x, y)\n1,4,5\n3,6\nc(z)\n7\n8\n";
  const std::vector<Warning> early = {Warning::kUnknownTable, Warning::kNoSharedColumn,
                                      Warning::kCellCount};
  const std::vector<Warning> late = {Warning::kCellCount};
  for (unsigned threads : {1u, 3u})
    for (bool resultOnly : {false, true}) {
      std::ostringstream out;
      Options options;
      options.threads = threads;
      options.splitEverything = true;
      options.resultOnly = resultOnly;
      int calls = 0;
      Diagnostics before;
      options.beforeResult = [&](Diagnostics&& d) {
        ++calls;
        EXPECT_TRUE(out.str().empty()) << "nothing written yet";
        before = std::move(d);
      };
      Report report;
      run(in, out, options, &report);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(kinds(before), early);
      EXPECT_EQ(kinds(report.diagnostics), late);
      // The last step follows a join on x: its left side is not known before the join.
      const std::vector<Notice> notices = before.notices();  // a copy: keep it while read
      const auto* step = std::get_if<notice::NoSharedColumn>(&notices[1].parts);
      ASSERT_NE(step, nullptr);
      EXPECT_EQ(step->leftRows, std::nullopt);
      EXPECT_EQ(step->rightRows, 2u);

      // Checking splits them the same way.
      Report checked;
      Diagnostics checkedBefore;
      options.beforeResult = [&](Diagnostics&& d) { checkedBefore = std::move(d); };
      check(in, checked, options);
      EXPECT_EQ(checkedBefore.notices(), before.notices());
      EXPECT_EQ(checked.diagnostics.notices(), report.diagnostics.notices());
    }
}

TEST(Run, KnowsTheRowsOfProductsBeforeTheJoin) {
  // a x b pairs every row, and so does (a x b) x c: 2 x 3 x 2 rows.
  Options options;
  Diagnostics before;
  options.beforeResult = [&](Diagnostics&& d) { before = std::move(d); };
  Report report;
  std::ostringstream out;
  run("q(a, b, c)\na(x)\n1\n2\nb(y)\n1\n2\n3\nc(z)\n1\n2\n", out, options, &report);
  std::vector<std::optional<std::uint64_t>> left;
  for (const Notice& n : before.notices())
    left.push_back(std::get<notice::NoSharedColumn>(n.parts).leftRows);
  EXPECT_EQ(left, (std::vector<std::optional<std::uint64_t>>{2, 6}));
}

}  // namespace
}  // namespace natjoin
