/*
 * Checks the guess of a file's delimiter among comma, semicolon, tab and pipe. Small whole files
 * cover the choice between them, and files built from the guesser's own limits cover where it
 * stops reading.
 */
#include "format/delimiter_guess.h"

#include <gtest/gtest.h>

#include <string>

namespace natjoin::format {
namespace {

// A delimiter must split the header into two fields or more and agree with at least half of the
// records after it: with "a;b;c", one record of three is too few. Agreement comes before width: in
// "a;b,c,d" the semicolon fits all three records and wins, though the comma gives more fields but
// misses "5;6".
TEST(DelimiterGuess, TableOfFiles) {
  struct Case {
    const char* name;
    std::string file;
    // A comma whenever `found` is false, so a caller has a usable delimiter either way.
    char delimiter;
    bool found;
  } cases[] = {
      {"comma", "id,name\n1,Anna\n2,Bela\n", ',', true},
      {"semicolon export, decimal commas in quotes",
       "\"name\";\"price\";\"qty\"\n\"Lamp\";\"3,50\";2\n\"Chair\";\"12,00\";1\n", ';', true},
      {"semicolon export, bare decimal commas", "name;price\nLamp;3,50\nChair;12,00\n", ';', true},
      {"tab", "id\tname\n1\tSmith, Anna\n2\tBela\n", '\t', true},
      {"pipe", "id|name|city\n1|Anna|Paris\n", '|', true},
      {"one column, semicolons in its texts", "note\nbuy milk; eggs\nsee you; bye\n", ',', false},
      {"one column, one text with a semicolon", "note\na;b\nc\n", ',', false},
      {"quoted delimiters do not split", "id,note\n1,\"a;b;c\"\n2,\"d;e;f\"\n", ',', true},
      {"quoted semicolons with a comma file's header", "a,b\n\"x;y\",1\n", ',', true},
      {"a quoted line break", "id;note\n1;\"two\nlines, here\"\n2;x\n", ';', true},
      {"header only", "id;name\n", ';', true},
      {"header only, no line end", "id|name", '|', true},
      {"header of one name", "id\n", ',', false},
      {"empty", "", ',', false},
      {"only empty lines", "\n\r\n\n", ',', false},
      {"CR LF", "id;name\r\n1;Anna\r\n2;Bela\r\n", ';', true},
      {"byte-order mark", "\xEF\xBB\xBFid;name\n1;Anna\n", ';', true},
      {"blank lines between records", "id;name\n\n1;Anna\n\r\n2;Bela\n", ';', true},
      {"ragged: most records agree", "a;b;c\n1;2;3\n4;5\n6;7;8\n", ';', true},
      {"ragged: fewer than half agree", "a;b;c\n1;2\n3;4\n5;6;7\n", ',', false},
      {"ragged comma file stays comma", "a,b,c\n1,2\n3,4,5\n", ',', true},
      {"every record agreeing beats more fields", "a;b,c,d\n1;2,3,4\n5;6\n7;8,9,10\n", ';', true},
      {"most fields wins", "a,b;c,d\n1,2;3,4\n", ',', true},
      {"a tie goes to the earlier", "a,b;c\n1,2;3\n", ',', true},
      {"tab beats pipe on a tie", "a\tb|c\n1\t2|3\n", '\t', true},
      {"CR-only line ends read as one line", "a;b\r1;2\r", ';', true},
      {"a quote never closed", "a;b\n1;\"open\n", ';', true},
  };
  for (const Case& c : cases) {
    const DelimiterGuess g = guessDelimiter(c.file);
    EXPECT_EQ(g.delimiter, c.delimiter) << c.name;
    EXPECT_EQ(g.found, c.found) << c.name;
  }
}

// Only the first records count: a file that turns ragged later keeps its guess.
TEST(DelimiterGuess, LooksAtTheFirstRecordsOnly) {
  std::string file = "a;b\n";
  for (std::size_t i = 0; i < kGuessRecords; ++i) file += "1;2\n";
  // If every record counted, only about a quarter would have the header's two fields and the guess
  // would fall back to a comma.
  for (std::size_t i = 0; i < 3 * kGuessRecords; ++i) file += "3\n";
  EXPECT_EQ(guessDelimiter(file).delimiter, ';');
}

// A record cut where the bytes looked at end is left out; the rest decide.
TEST(DelimiterGuess, RecordCutAtTheByteLimitIsLeftOut) {
  // Read whole, the second line has four fields against the header's two; left out, it leaves the
  // header alone to decide.
  const std::string file = "a|b\n1|2|3|" + std::string(kGuessBytes, 'x') + "\n";
  EXPECT_EQ(guessDelimiter(file).delimiter, '|');
  // A header longer than the bytes looked at still counts, as far as they go.
  const std::string wide = std::string(kGuessBytes, 'h') + ";x\n1;2\n";
  // The first name fills the whole limit, so the semicolon lies just past it and the header seems
  // to have one field.
  EXPECT_FALSE(guessDelimiter(wide).found);
  // Here the semicolon is the second byte, well inside the limit.
  const std::string names = "a;" + std::string(kGuessBytes, 'h') + "\n1;2\n";
  EXPECT_EQ(guessDelimiter(names).delimiter, ';');
}

}  // namespace
}  // namespace natjoin::format
