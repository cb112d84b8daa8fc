#include "input/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "table/writer.h"

namespace natjoin {
namespace {

using Cells = std::vector<std::string>;

std::vector<std::string> allLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string_view line;
  while (readNextLine(text, line)) lines.emplace_back(line);
  EXPECT_TRUE(line.empty());
  return lines;
}

TEST(ReadNextLine, SkipsBlankLinesAndEndingCarriageReturns) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n\n\n", {}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"\n\na\n\n", {"a"}},
      {"a\n   \nb\n", {"a", "b"}},      // a line of spaces is blank
      {"a\r\nb\r\n", {"a", "b"}},       // Windows line ends
      {"a\r\n \r\n\r\nb", {"a", "b"}},  // blank once its CR is gone
      {"a\rb\n", {"a\rb"}},             // a CR inside a line stays
      {"a\r\r\n", {"a\r"}},             // only the one that ends the line goes
      {"\t\n", {"\t"}},                 // a tab is not a space
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(allLines(c.text), c.lines) << c.text;
}

TEST(ReadNextWord, CutsTrimmedEntries) {
  struct Case {
    std::string list;
    Nesting nesting;
    std::vector<std::string> words;
  } cases[] = {
      {"emp, dept", Nesting::kFlat, {"emp", "dept"}},
      {"emp ,dept", Nesting::kFlat, {"emp", "dept"}},
      {" emp , dept ", Nesting::kFlat, {"emp", "dept"}},
      {"emp,,dept", Nesting::kFlat, {"emp", "", "dept"}},
      {"abc", Nesting::kFlat, {"abc"}},  // the last word keeps its last character
      {"7", Nesting::kFlat, {"7"}},
      {"a(1,2),b", Nesting::kFlat, {"a(1", "2)", "b"}},
      {"a(1,2),b", Nesting::kParentheses, {"a(1,2)", "b"}},
      {"p decimal(10,2), q int", Nesting::kParentheses, {"p decimal(10,2)", "q int"}},
      {"a), b", Nesting::kParentheses, {"a)", "b"}},  // a stray ")" opens nothing
      {"a((,b", Nesting::kParentheses, {"a((,b"}},    // unclosed: one entry
  };
  for (const Case& c : cases) {
    std::string_view list = c.list;
    std::vector<std::string> words;
    while (!list.empty()) words.emplace_back(readNextWord(list, c.nesting));
    EXPECT_EQ(words, c.words) << c.list;
  }
}

TEST(ReadRowCells, FollowsTheCellRules) {
  struct Case {
    std::string line;
    Cells cells;
  } cases[] = {
      {"1,'Anna',10", {"1", "Anna", "10"}},  // no character lost at the end
      {"1, 'Anna', 10", {"1", "Anna", "10"}},
      {"1, 2", {"1", "2"}},
      {"1 , 2 ", {"1", "2"}},
      {"'New York',1", {"New York", "1"}},
      {"'Smith, J',2", {"Smith, J", "2"}},
      {"'O'Brien'", {"O'Brien"}},
      {"'O'Brien' , 3", {"O'Brien", "3"}},
      {"'it''s'", {"it''s"}},
      {"'abc", {"abc"}},  // never closed: runs to the end of the line
      {"'abc, 5", {"abc, 5"}},
      {"'a'x, 5", {"a'x, 5"}},  // a quote followed by a letter does not close
      {"'", {""}},
      {"''", {""}},
      {"',", {","}},
      {"1,,3", {"1", "", "3"}},
      {"1,2,", {"1", "2"}},  // a comma at the very end adds no cell
      {"1,2, ", {"1", "2"}},
      {"1,2,,", {"1", "2", ""}},
      {"1,'',3", {"1", "", "3"}},
      {"5 apples,x y", {"5 apples", "x y"}},
      {"1,ab'c", {"1", "ab'c"}},
      {"1,'a' 'b'", {"1", "a' 'b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> views;
    readRowCells(c.line, views);
    EXPECT_EQ(Cells(views.begin(), views.end()), c.cells) << c.line;

    // The form that also reports the written text finds the same cells, and
    // when it says the line is already written so, it is exactly appendRow's text.
    std::vector<std::string_view> again;
    const RowScan scan = scanRowCells(c.line, again);
    EXPECT_EQ(again, views) << c.line;
    std::string rendered;
    appendRow(rendered, views);
    if (scan.asWritten) {
      EXPECT_EQ(scan.written, rendered) << c.line;
    }
  }
}

TEST(ReadRowCells, TellsWhenTheLineIsWrittenAsTheResultWritesIt) {
  struct Case {
    std::string_view line;
    bool same;
  } cases[] = {
      {"1,'Anna',10", true}, {"'O'Brien',2.5", true},
      {"1,'',3", true},      {"1,2,", true},
      {"1, 2", false},       {"1 ,2", false},
      {"1,'a' ,2", false},   {"'5',1", false},  // a quoted digit is written bare
      {"1,abc", false},      {"1,,3", false},
      {"'abc", false},       {"'9, Elm Street',1", true},  // a digit and a comma: stays quoted
      {"'9 ',1", true},      {"1\r", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> cells;
    EXPECT_EQ(scanRowCells(c.line, cells).asWritten, c.same) << c.line;
  }
}

// The looks eight (or sixteen) bytes at a time agree with a byte loop wherever
// the bytes they look for stand: in a whole word, in a short last one, or in
// one read twice.
TEST(WordLooks, AgreeWithAByteLoop) {
  for (std::size_t size = 1; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {  // at == size: nothing put in
      for (std::string_view put : {"'", "\"", "\\", ",", ",,", "a"}) {
        std::string line(size, 'a');
        line.replace(std::min(at, size), at < size ? put.size() : 0, at < size ? put : "");
        const char* p = line.data();
        const char* end = p + line.size();
        const std::size_t first = line.find_first_of("'\"\\");
        const bool none = first == std::string::npos;
        EXPECT_EQ(holdsNoneOf(p, end, '\'', '"', '\\'), none) << line;
        EXPECT_EQ(firstOf(p, end, '\'', '"', '\\') - p, none ? end - p : first) << line;
        const bool plain = none && line.front() != ',' && line.back() != ',' &&
                           line.find(",,") == std::string::npos;
        const PlainFields f = plainFields(p, end, '\'', '"', '\\');
        EXPECT_EQ(f.plain, plain) << line;
        if (plain) EXPECT_EQ(f.fields, 1 + std::count(line.begin(), line.end(), ',')) << line;
      }
    }
  }
}

TEST(IsRowLine, DigitOrQuoteFirst) {
  struct Case {
    std::string_view line;
    bool row;
  } cases[] = {{"1,2", true}, {"'a'", true},   {"9", true}, {"0x", true},       {"-1", false},
               {" 1", false}, {"a(b)", false}, {"", false}, {"\xc3\xa9", false}};
  for (const Case& c : cases) EXPECT_EQ(isRowLine(c.line), c.row) << c.line;
}

}  // namespace
}  // namespace natjoin
