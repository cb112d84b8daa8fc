#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/cell_escape.h"
#include "format/spelled_row.h"
#include "format/utf8.h"
#include "input/scanner.h"

namespace natjoin::format {
namespace {

// Every text, written as a cell of a row line and read back by the scanner,
// is the same text once unescaped: the row form can hold any cell.
TEST(CellEscape, EveryTextReadsBack) {
  const std::vector<std::string> texts = {
      "",         "Anna",        "12",      "12 ",
      " 12",      "1,2",         "O'Brien", "',",
      "'",        "a\nb",        "a\r",     "\r\n",
      "\t",       "back\\slash", "\\x27",   std::string("nul\0byte", 8),
      "'x', 'y'", "9'",          "0\\",
  };
  for (const std::string& text : texts) {
    std::string line;
    appendEscapedCell(line, text);
    EXPECT_EQ(line.find_first_of("\n\r\t"), std::string::npos) << text;
    const std::string row = line + "," + line;
    std::vector<std::string_view> cells;
    readRowCells(row, cells);
    ASSERT_EQ(cells.size(), 2u) << line;
    for (std::string_view cell : cells) {
      std::string back;
      appendUnescaped(back, cell);
      EXPECT_EQ(back, text) << line;
    }
  }
}

TEST(Utf8, FirstInvalidByte) {
  struct Case {
    std::string text;
    std::size_t at;
  } cases[] = {
      {"plain ascii text", 16},
      {"B\xc3\xa9la", 5},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", 8},
      {"ab\xff", 2},
      {"\xc0\xaf", 0},          // overlong
      {"x\xed\xa0\x80", 1},     // a surrogate
      {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
      {"abc\xe2\x82", 3},       // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(firstInvalidUtf8(c.text), c.at) << c.text;
}

TEST(UniqueNames, RepeatedNamesGetTheNextFreeNumber) {
  struct Case {
    std::vector<std::string_view> names;
    std::vector<std::string> unique;
  } cases[] = {
      {{"a", "b"}, {"a", "b"}},
      {{"a", "a", "a"}, {"a", "a_2", "a_3"}},
      {{"a", "a", "a_2"}, {"a", "a_3", "a_2"}},
      {{"", ""}, {"", "_2"}},
  };
  for (const Case& c : cases) {
    tabla t;
    for (std::string_view n : c.names) t.addHeader(n);
    const detail::UniqueNames unique(t);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < unique.size(); ++i) got.emplace_back(unique[i]);
    EXPECT_EQ(got, c.unique);
  }
}

}  // namespace
}  // namespace natjoin::format
