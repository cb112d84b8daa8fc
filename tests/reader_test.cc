#include "input/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace natjoin {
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
    EXPECT_EQ(texts(t.headers), c.headers) << c.line;
    EXPECT_EQ(texts(t.headerTypes), c.types) << c.line;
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
  };
  for (const Case& c : cases) {
    Input in;
    processInput(c.text, in);
    EXPECT_EQ(describe(in), c.expected) << c.text;
  }
}

TEST(ProcessInput, TypesStayAlignedWithHeaders) {
  Input in;
  processInput("q(t)\nt(a, b int, c)\n", in);
  ASSERT_EQ(in.tables.size(), 1u);
  EXPECT_EQ(texts(in.tables[0].headerTypes), (Texts{"", "int", ""}));
  EXPECT_EQ(in.find("t"), &in.tables[0]);
  EXPECT_EQ(in.find("u"), nullptr);
}

}  // namespace
}  // namespace natjoin
