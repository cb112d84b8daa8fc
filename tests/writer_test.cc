/*
 * Checks the text a table is written as, from a single cell up to a header block with its rows,
 * and then the buffered output. The table cases fill a fresh table with names, types and rows,
 * draw it into a string stream and compare the whole text, so a stray space or newline fails too.
 * The last test compares the stream with a plain string built alongside it.
 */
#include "table/writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace natjoin {
namespace {

// Only the first byte need be a digit, so "9x" stays bare while "-3" is quoted. ':' is the byte
// just after '9', and "\xff" is negative where char is signed. A quote inside is not doubled: "'"
// becomes three quotes.
TEST(AppendCell, BareExactlyWhenTheFirstByteIsADigitAndTheBareFormReadsBack) {
  struct Case {
    std::string cell;
    std::string written;
  } cases[] = {
      {"0", "0"},
      {"5", "5"},
      {"9", "9"},
      {"10", "10"},
      {"95", "95"},
      {"9.5", "9.5"},
      {"9x", "9x"},
      {"07", "07"},
      {"3 apples", "3 apples"},
      {"abc", "'abc'"},
      {"-3", "'-3'"},
      {"", "''"},
      {".5", "'.5'"},
      {" 1", "' 1'"},
      {"'", "'''"},
      {":", "':'"},
      {"\xff", "'\xff'"},
      {"it's", "'it's'"},
      // A bare form would read back otherwise: split at the comma, trimmed, CR dropped.
      {"9, Elm Street", "'9, Elm Street'"},
      {"1,2", "'1,2'"},
      {"5 ", "'5 '"},
      {"5\r", "'5\r'"},
      {"5\r1", "5\r1"},
  };
  for (const Case& c : cases) {
    std::string out;
    appendCell(out, c.cell);
    EXPECT_EQ(out, c.written) << c.cell;
  }
}

TEST(DrawData, HeaderAndRowShapes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string_view, std::string_view>> columns;
    std::vector<std::vector<std::string_view>> rows;
    std::string expected;
  } cases[] = {
      {"two columns",
       {{"id", "int"}, {"name", "varchar(20)"}},
       {{"1", "Anna"}, {"22", "Bela"}},
       "\nresult(id int, name varchar(20))\n1,'Anna'\n22,'Bela'\n"},
      {"one column, one cell", {{"x", "int"}}, {{"7"}, {"a"}}, "\nresult(x int)\n7\n'a'\n"},
      {"no rows", {{"x", "int"}}, {}, "\nresult(x int)\n"},
      {"no columns", {}, {}, "\nresult()\n"},
      {"a row with no cells is an empty line",
       {{"x", "int"}},
       {{}, {"1"}},
       "\nresult(x int)\n\n1\n"},
      {"cells are written as they are",
       {{"x", "t"}},
       {{"a,b"}, {"O'Brien"}},
       "\nresult(x t)\n'a,b'\n'O'Brien'\n"},
  };
  for (const Case& c : cases) {
    tabla t;
    for (auto [name, type] : c.columns) {
      t.addHeader(name);
      t.addHeaderType(type);
    }
    for (const auto& r : c.rows) t.addRow(Row(r));
    std::ostringstream out;
    t.drawData(out);
    EXPECT_EQ(out.str(), c.expected) << c.what;
  }
}

// The second column keeps the space between name and type, hence "b " before the parenthesis.
TEST(DrawData, FewerTypesThanColumnsAreWrittenEmpty) {
  tabla t;
  t.addHeader("a");
  t.addHeader("b");
  t.addHeaderType("int");
  std::ostringstream out;
  t.drawData(out);
  t.drawHeader(out);  // each header block opens with its own empty line
  EXPECT_EQ(out.str(), "\nresult(a int, b )\n\nresult(a int, b )\n");
}

TEST(Writer, KeepsEveryByteAcrossBlockBoundaries) {
  std::ostringstream out;
  std::string expected;
  {
    Writer w(out, 16);
    for (int i = 0; i < 200; ++i) {
      // Lengths run from 0 to 36, so pieces are empty, shorter than 16, exactly 16, and longer
      // than twice that. Neighbours differ in letter, which makes a lost or swapped piece show.
      std::string piece(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
      w.write(piece);
      w.put('\n');
      expected += piece + '\n';
    }
    // Bytes still held must reach the stream before it is compared.
    w.flush();
  }
  EXPECT_EQ(out.str(), expected);
}

}  // namespace
}  // namespace natjoin
