#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diagnostics.h"
#include "format/cell_escape.h"
#include "format/result_formats.h"
#include "format/spelled_row.h"
#include "format/table_file.h"
#include "format/table_set.h"
#include "format/table_shape.h"
#include "format/table_stream.h"
#include "format/utf8.h"
#include "input/scanner.h"
#include "memory_bytes.h"
#include "natjoin.h"
#include "table/unique_names.h"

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
      "'x', 'y'", "9'",          "0\\",     "say \"hi\"",
      "\"",       "a, \"b\"",    "\"x\"",   "\",\"",
      "a\",b",    " \"",
  };
  for (const std::string& text : texts) {
    std::string line;
    appendEscapedCell(line, text);
    EXPECT_EQ(line.find_first_of("\n\r\t"), std::string::npos) << text;
    const std::string row = line + "," + line;
    std::vector<std::string_view> cells;
    scanRowCells(row, cells, BareCells::kReadBack);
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
  // Past a run of ASCII of any length, looked at many bytes a step.
  for (std::size_t n = 0; n <= 80; ++n) {
    EXPECT_EQ(firstInvalidUtf8(std::string(n, 'a') + "\xff" + std::string(40, 'a')), n) << n;
    EXPECT_EQ(firstInvalidUtf8(std::string(n, 'a') + "\xc3\xa9" + std::string(n, 'a')), 2 * n + 2);
  }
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
    const UniqueNames unique(t);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < unique.size(); ++i) got.emplace_back(unique[i]);
    EXPECT_EQ(got, c.unique);
  }
}

// A table file read on one thread in one stretch, as the tests compare it.
struct ReadFile {
  std::string rows;
  TableRead read;
  std::vector<std::pair<std::size_t, std::size_t>> warnings;  // offset, kind
  std::size_t total = 0;
};

ReadFile readFile(std::string_view file, const Dialect& dialect, unsigned threads,
                  std::size_t stretchBytes) {
  ReadFile r;
  Diagnostics diagnostics;
  std::vector<std::string> pieces;
  readTableFile(file, dialect, 0, pieces, r.read, TableWarnings{&diagnostics, "t", 0}, threads,
                stretchBytes);
  for (const std::string& p : pieces) r.rows += p;
  for (const Notice& n : diagnostics.notices()) r.warnings.emplace_back(n.offset, n.parts.index());
  r.total = diagnostics.total();
  return r;
}

// A record reads as the cells it means, whichever way the reader takes it:
// in one pass when its fields are unquoted or quoted once on one line, field
// by field when one holds "", a line break, a stray quote or a byte to escape.
TEST(TableFile, RecordsReadAsTheCellsTheyMean) {
  struct Case {
    std::string_view record;
    std::vector<std::string_view> cells;
    char delimiter = ',';
  } cases[] = {
      {"1,abc,2.5", {"1", "abc", "2.5"}},
      {"1,\"a, b\",\"c\"", {"1", "a, b", "c"}},
      {"\"\",,\" x \",y ", {"", "", " x ", "y "}},
      {"1,a,", {"1", "a", ""}},
      {"1,\"say \"\"hi\"\"\",2", {"1", "say \"hi\"", "2"}},
      {"1,\"two\nlines\",2", {"1", "two\nlines", "2"}},
      {"1,\"a\"b,2", {"1", "ab", "2"}},  // text after the closing quote is kept
      {"1,a\"b,2", {"1", "a\"b", "2"}},
      {"1,a\rb,2", {"1", "a\rb", "2"}},
      {"1,O'Brien,a\\b,\"t\tab\"", {"1", "O'Brien", "a\\b", "t\tab"}},
      {"1;a,b;\"c;d\";", {"1", "a,b", "c;d", ""}, ';'},
      {"a longer first field,\"and a longer quoted one, with a comma\",0123456789",
       {"a longer first field", "and a longer quoted one, with a comma", "0123456789"}},
      // Plain fields and texts quoted once, however they follow one another.
      {"\"a, b\",\"c, d\",1", {"a, b", "c, d", "1"}},
      {"\"x\",22,\"y z\",\" w\",\"\"", {"x", "22", "y z", " w", ""}},
      {"1,\"it's, here\",2,\"a\\b\",\"t\tab, x\"", {"1", "it's, here", "2", "a\\b", "t\tab, x"}},
      {"1,\"a, b\",", {"1", "a, b", ""}},
      {"1 ,\"a, b\",2", {"1 ", "a, b", "2"}},
      {"1,x\"a, b\",2", {"1", "x\"a", " b\"", "2"}},
      {"1\tabc\t2.5", {"1", "abc", "2.5"}, '\t'},
      {"1\ta, b\t c \t", {"1", "a, b", " c ", ""}, '\t'},
      {"1\ta\\tb\t\\\\\t\\n", {"1", "a\tb", "\\", "\n"}, '\t'},
      {"1\tO'Brien\t\"q\"\ta\rb", {"1", "O'Brien", "\"q\"", "a\rb"}, '\t'},
  };
  for (const Case& c : cases) {
    // A few records, the last with no line end.
    std::string file = "h\n", want;
    for (int i = 0; i < 3; ++i) {
      file += std::string(c.record) + (i == 2 ? "" : "\r\n");
      std::string row;
      for (std::size_t k = 0; k < c.cells.size(); ++k) {
        if (k != 0) row += ',';
        appendEscapedCell(row, c.cells[k]);
      }
      want += row + "\n";
    }
    const Dialect dialect{c.delimiter == '\t' ? TableFormat::kTsv : TableFormat::kCsv, c.delimiter};
    const ReadFile read = readFile(file, dialect, 1, kStretchBytes);
    EXPECT_EQ(read.rows, want) << c.record;
  }
}

// A record of unquoted fields reads as its fields, whatever its length and
// wherever in it a byte stands that makes it other than its row line: an
// empty field, a space at a field's end, a quote, a byte the row form escapes.
TEST(TableFile, UnquotedRecordsOfAnyLengthReadAsTheirFields) {
  for (std::size_t length = 1, shift = 0; length <= 40; shift = (shift + 1) % 3, length += !shift) {
    // Fields of two letters, the commas at each of three places.
    std::string plain;
    for (std::size_t i = shift; i < length + shift; ++i)
      plain += i % 3 == 2 ? ',' : static_cast<char>('a' + i % 26);
    if (plain.back() == ',') plain.back() = 'z';
    for (char odd : {',', ' ', '"', '\'', '\\', '\t', '\r', 'q'}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string line = plain;
        line[at] = odd;
        // A quote that opens a field quotes it, and a CR that ends the line ends it.
        if (odd == '"' && (at == 0 || line[at - 1] == ',')) continue;
        if (odd == '\r' && at + 1 == length) continue;
        std::string want;
        std::vector<std::string> cells{""};
        for (char c : line) {
          if (c == ',') {
            cells.emplace_back();
          } else {
            cells.back() += c;
          }
        }
        for (std::size_t k = 0; k < cells.size(); ++k) {
          if (k != 0) want += ',';
          appendEscapedCell(want, cells[k]);
        }
        const ReadFile read =
            readFile("h\n" + line + "\n" + line + "\n", Dialect{}, 1, kStretchBytes);
        EXPECT_EQ(read.rows, want + "\n" + want + "\n") << line;
        EXPECT_EQ(read.total, odd == '"' ? 2u : 0u) << line;
      }
    }
  }
}

// A text quoted once reads as its text, whatever its length and wherever in
// it a byte stands that the row form escapes or that ends a plain run.
TEST(TableFile, QuotedTextsOfAnyLengthReadAsTheirText) {
  for (std::size_t length = 1; length <= 40; ++length) {
    for (char odd : {'\'', '\\', '\t', '\n', '\x01', ',', ' ', 'q'}) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'x');
        text[at] = odd;
        std::string want = "1,";
        appendEscapedCell(want, text);
        want += ",2\n";
        const std::string line = "1,\"" + text + "\",2\n";
        const ReadFile read = readFile("h\n" + line + line, Dialect{}, 1, kStretchBytes);
        EXPECT_EQ(read.rows, want + want) << text;
        EXPECT_EQ(read.total, 0u) << text;
      }
    }
  }
}

// Records that run over the cuts between stretches (quoted line breaks over
// many stretches, a quote that never closes, empty lines before the header)
// read the same whatever the threads and the stretches' size.
TEST(TableFile, ReadsTheSameOnAnyThreadsAndStretches) {
  const Dialect csv, semicolon{TableFormat::kCsv, ';'}, tsv{TableFormat::kTsv, '\t'};
  std::string manyLines = "k,v\n1,\"";
  for (int i = 0; i < 40; ++i) manyLines += "2,inside\n";
  manyLines += "end\"\n3,c\n";
  struct Case {
    std::string file;
    Dialect dialect;
  } cases[] = {
      {manyLines, csv},
      {"\"k,v\n2,x\n2,x\n2,x\n2,x\n2,x\n2,x\n", csv},  // a quote that never closes
      {"k,v\n1,\"a\"\"b\nc\"\n2,\"x\"y\n3,\"\"\n", csv},
      {"\n\n\n\n\n\nk,v\n1,a\n\n\n2,b\n", csv},  // the header after empty lines
      {"\n\n\n\n\n\n\n\n", csv},                 // no record at all
      {"k;v\r\n1;\"a;\r\nb\"\r\n2;\xff\r\n3\r\n", semicolon},
      {"k\tv\n1\ta\\tb\n\n2\tc\n3\n", tsv},
  };
  for (const Case& c : cases) {
    const ReadFile one = readFile(c.file, c.dialect, 1, kStretchBytes);
    for (unsigned threads : {2u, 3u, 8u}) {
      for (std::size_t stretch : {1u, 2u, 3u, 5u, 11u}) {
        const ReadFile many = readFile(c.file, c.dialect, threads, stretch);
        const std::string where = c.file + " on " + std::to_string(threads) +
                                  " threads, stretches of " + std::to_string(stretch);
        EXPECT_EQ(many.rows, one.rows) << where;
        EXPECT_EQ(many.read.names, one.read.names) << where;
        EXPECT_EQ(many.read.rows, one.read.rows) << where;
        EXPECT_EQ(many.read.headerLine, one.read.headerLine) << where;
        EXPECT_EQ(many.read.lineJumps, one.read.lineJumps) << where;
        EXPECT_EQ(many.warnings, one.warnings) << where;
        EXPECT_EQ(many.total, one.total) << where;
      }
    }
  }
}

// How a result is spelt: its format, the columns kept, a left join; with
// `explain`, each step's rows that match loosely follow the warnings.
struct Spelling {
  ResultKind kind = ResultKind::kCsv;
  std::vector<std::string> select = {};
  bool left = false;
  bool explain = false;
};

// A join of table files whose first one is read whole, or streamed in blocks
// of `block` bytes, read or `mapped`: the result, then each warning as its
// file's line and kind.
std::string joinFiles(const std::vector<std::string>& files, const Dialect& dialect,
                      unsigned threads, std::size_t block, bool mapped = false,
                      const Spelling& spelling = {}) {
  TableSet tables;
  Diagnostics diagnostics;
  testing::MemoryBytes bytes(files[0], block ? 1 + block % 3 : files[0].size() + 1, mapped);
  std::optional<TableStream> stream;
  if (block) {
    stream.emplace(bytes, block, block);
    tables.addStream("t0", *stream, dialect, &diagnostics, threads);
  } else {
    tables.add("t0", files[0], dialect, &diagnostics, threads, 3);
  }
  for (std::size_t i = 1; i < files.size(); ++i)
    tables.add("t" + std::to_string(i), files[i], dialect, &diagnostics, threads);
  const Input& input = tables.input(threads);
  ResultOptions o;
  o.cells = CellSpelling::kEscaped;
  const auto format = resultFormat(spelling.kind, o);
  Options options{.threads = threads, .splitEverything = true};
  options.format = format.get();
  options.select = spelling.select;
  options.left = spelling.left;
  options.explain = spelling.explain;
  Report report;
  std::ostringstream out;
  join(tables.text(), input, out, options, &report, stream ? &*stream : nullptr);
  if (stream) diagnostics.merge(stream->takeWarnings());
  diagnostics.merge(std::move(report.diagnostics));
  std::vector<std::size_t> offsets;
  const std::vector<Notice> notices = diagnostics.notices();
  for (const Notice& n : notices) offsets.push_back(n.offset);
  const std::vector<TableSet::Place> places = tables.places(offsets);
  std::vector<std::string> said;
  for (std::size_t k = 0; k < notices.size(); ++k)
    said.push_back(std::to_string(places[k].table) + ":" + std::to_string(places[k].line) + ":" +
                   std::to_string(notices[k].parts.index()));
  std::sort(said.begin(), said.end());
  out << "--\n";
  for (const std::string& w : said) out << w << "\n";
  out << diagnostics.total() << "\n";
  if (spelling.explain)
    for (const StepReport& step : report.steps) out << "loose " << step.looseRows << "\n";
  return std::move(out).str();
}

// Rows of escaped cells, spelt as CSV (two delimiters) or TSV, read back as
// the same cells (a missing cell as an empty text), however the engine cuts
// each row into a prefix and the rest.
TEST(ResultSpelling, EscapedCellsReadBackFromEverySeparatedSpelling) {
  const std::vector<std::optional<std::string>> cells = {
      "12",
      "Anna",
      "",
      " x",
      "x ",
      "a,b",
      "a;b",
      "a\tb",
      "O'Brien",
      "say \"hi\"",
      "\"",
      "a\nb",
      "a\r",
      "\t",
      "back\\slash",
      "a, \"b\"; c",
      "a longer text, past eight bytes",
      "1234567890123",
      std::nullopt,
  };
  struct Spelling {
    Dialect dialect;
    std::unique_ptr<ResultFormat> format;
  };
  ResultOptions comma, semicolon;
  comma.cells = semicolon.cells = CellSpelling::kEscaped;
  semicolon.delimiter = ';';
  Spelling spellings[] = {{Dialect{}, csvResult(comma)},
                          {Dialect{TableFormat::kCsv, ';'}, csvResult(semicolon)},
                          {Dialect{TableFormat::kTsv, '\t'}, tsvResult(comma)}};
  for (const Spelling& spelling : spellings) {
    const std::unique_ptr<RowEncoder> encoder = spelling.format->encoder();
    std::string file = "a,b,c\n", want;
    if (spelling.dialect.format == TableFormat::kTsv) file = "a\tb\tc\n";
    if (spelling.dialect.delimiter == ';') file = "a;b;c\n";
    // Each cell in each column, between two others.
    for (std::size_t c = 0; c < cells.size(); ++c) {
      for (std::size_t column = 0; column < 3; ++column) {
        std::string line, read;
        std::vector<std::size_t> commas;
        for (std::size_t k = 0; k < 3; ++k) {
          const std::optional<std::string>& cell =
              k == column ? cells[c] : cells[(c + k + 1) % cells.size()];
          if (k != 0) {
            commas.push_back(line.size());
            line += ',';
            read += ',';
          }
          if (cell) appendEscapedCell(line, *cell);
          appendEscapedCell(read, cell.value_or(""));
        }
        std::string whole;
        encoder->appendRow({}, line, whole);
        for (std::size_t at : commas) {
          std::string cut;
          encoder->appendRow(std::string_view(line).substr(0, at),
                             std::string_view(line).substr(at), cut);
          EXPECT_EQ(cut, whole) << line << " cut at " << at;
        }
        file += whole;
        want += read + "\n";
        // Spelt piece by piece, as records' tails are kept: cut at one comma,
        // and at each. A first piece holds a cell (a missing one opens no row).
        ASSERT_TRUE(spelling.format->piecewise());
        if (commas[0] == 0) continue;
        for (std::size_t at : commas) {
          std::string pieces;
          encoder->appendPiece(std::string_view(line).substr(0, at), true, pieces);
          encoder->appendPiece(std::string_view(line).substr(at), false, pieces);
          pieces += encoder->rowEnd();
          EXPECT_EQ(pieces, whole) << line << " in pieces from " << at;
        }
        std::string pieces;
        encoder->appendPiece(std::string_view(line).substr(0, commas[0]), true, pieces);
        for (std::size_t k = 0; k < commas.size(); ++k) {
          const std::size_t end = k + 1 < commas.size() ? commas[k + 1] : line.size();
          encoder->appendPiece(std::string_view(line).substr(commas[k], end - commas[k]), false,
                               pieces);
        }
        pieces += encoder->rowEnd();
        EXPECT_EQ(pieces, whole) << line << " in a piece a cell";
      }
    }
    const ReadFile back = readFile(file, spelling.dialect, 1, kStretchBytes);
    EXPECT_EQ(back.rows, want) << file;
    EXPECT_EQ(back.total, 0u) << file;
  }
}

// A first table streamed a block at a time, whatever the blocks' size, read
// or parsed where it lies mapped, joins and warns as the same table read
// whole: records over the cuts, quoted line breaks, a header longer than a
// block, warnings at their lines.
TEST(TableStream, JoinsAndWarnsAsTheTableReadWhole) {
  const Dialect csv, tsv{TableFormat::kTsv, '\t'};
  std::string manyLines = "k,v\n1,\"";
  for (int i = 0; i < 30; ++i) manyLines += "2,inside\n";
  manyLines += "end\"\n3,c\n1,z\n";
  const std::string other = "k,w\n1,one\n3,three\n2,two\n";
  struct Case {
    std::string first;
    Dialect dialect;
    std::string other;
  } cases[] = {
      {manyLines, csv, other},
      {"\xEF\xBB\xBFk,v\r\n1,a\r\n\r\n2,\"b\r\nc\"\r\n3,x,y\r\n1\r\n", csv, other},
      {"\n\n\"a long\nheader k\",v\nk,v\n1,\"a\"x\n\n\n2,\xff\n3,\"never closes\n1,q\n", csv,
       "\"a long\nheader k\",w\n1,one\n"},
      {"k,v\n1,a\n2,b\n3,\"c", csv, other},
      {"k,v\n", csv, other},
      {"", csv, other},
      {"\n\n\n", csv, other},
      {"k\tv\n1\ta\\tb\n\n2\tc\n3\n1\tx\ty\n", tsv, "k\tw\n1\tone\n2\ttwo\n"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> files{c.first, c.other};
    const std::string whole = joinFiles(files, c.dialect, 1, 0);
    for (bool mapped : {false, true})
      for (unsigned threads : {1u, 3u})
        for (std::size_t block : {1u, 2u, 3u, 5u, 8u, 13u, 64u})
          EXPECT_EQ(joinFiles(files, c.dialect, threads, block, mapped), whole)
              << c.first << " on " << threads << " threads, blocks of " << block
              << (mapped ? ", mapped" : ", read");
  }
}

// A mapped first table's lines of plain fields and texts quoted as CSV
// quotes them, LF or CR LF, are joined where they lie, in runs long and short
// among rows written out, in every spelling: the same result and warnings, at
// their lines, as the table read whole.
TEST(TableStream, JoinsAMappedFilesLinesWhereTheyLie) {
  const Dialect csv;
  std::string first = "k,v\n";
  auto plain = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      first += std::to_string(i % 4) + ",plain" + std::to_string(i) + "\n";
  };
  plain(0, 12000);                // a run longer than one is kept
  for (int i = 0; i < 6000; ++i)  // and one of CR LF lines
    first += std::to_string(i % 4) + ",crlf" + std::to_string(i) + "\r\n";
  plain(0, 5);
  first += "1,\"quoted \"\"q\"\"\"\n";  // written out
  plain(0, 3);                          // a short run, written out after it
  first += "2,x,ragged\n3,\" a\"\r\n";
  plain(5, 9000);
  first += "1,cr\r\n";
  plain(9, 40);
  for (int i = 0; i < 3000; ++i) first += std::to_string(i % 4) + ",spaced\n\n";  // runs apart
  // Texts quoted as CSV quotes them, kept as they stand, among others
  // written out: quoted where CSV would not, empty ones (the first cell's
  // too), a quote doubled, a text that opens with a quote, a backslash, a
  // tab; CR LF.
  const char* const quoted[] = {
      "\"a, b\"",
      "\" lead\"",
      "\"trail \"",
      "\"x,\"",
      "\",y\"",
      "\"abc\"",
      "\"\"",
      "\"q\"\"q, r\"",
      "\"\"\"opens\"",
      "\"it's, so\"",
      "\"back\\\\, slash\"",
      "\"a,\"\"\"",
      "\"tab\t, x\"",
      "\" \"",
      "\"1,2\"",
  };
  for (int i = 0; i < 20000; ++i) {
    const std::string text = quoted[i % 15 < 5 || i % 7 == 0 ? i % 15 : i % 5];
    first += std::to_string(i % 4) + "," + text + (i % 11 == 0 ? "\r\n" : "\n");
  }
  // Empty fields, kept as they stand: the last, the first (an empty key),
  // both, one inside a ragged line, and one after a quoted text; among empty
  // texts quoted, written out.
  const char* const empties[] = {"1,", ",first", ",", "3,,", "2,\r", "0,\"\"", "1,\"a, b\","};
  for (int i = 0; i < 7000; ++i) first += std::string(empties[i % 7 < 3 ? i % 3 : i % 7]) + "\n";
  for (int i = 0; i < 3; ++i) first += "\"\",\"first empty\"\n\"\",,\n1,\"ragged, kept\",x\n";
  first += "2,\"x, y\"";  // no line break at the end
  const std::string other = "k,w\n1,one\n3,\"th, ree\"\n2,two\n,none\n";
  const std::vector<std::string> files{first, other};
  const Spelling spellings[] = {
      {},
      {ResultKind::kTsv},
      {ResultKind::kJsonLines},
      {ResultKind::kNatjoin},
      {ResultKind::kCsv, {"v", "k"}},
      {ResultKind::kJsonLines, {"w", "v"}, true},
  };
  for (const Spelling& spelling : spellings) {
    const std::string whole = joinFiles(files, csv, 1, 0, false, spelling);
    for (unsigned threads : {1u, 3u})
      for (std::size_t block : {70'000u, 150'000u, 1u << 20})
        EXPECT_EQ(joinFiles(files, csv, threads, block, true, spelling), whole)
            << "on " << threads << " threads, blocks of " << block << ", result kind "
            << static_cast<int>(spelling.kind) << ", " << spelling.select.size() << " selected";
  }
}

// Texts CSV quotes, and texts holding a double quote, as keys and as cells
// that later steps join on: every way of the join reads them alike from the
// tables that are not the first (the index, the slow way of a ragged record,
// --explain's loose look, which a streamed first table has not).
TEST(TableStream, TextsThatCsvQuotesJoinEveryWay) {
  const Dialect csv;
  struct Case {
    const char* what;
    std::vector<std::string> files;
    Spelling spelling;
    const char* expected;
    bool streams = true;
  } cases[] = {
      {"a key that holds a comma, and one a double quote",
       {"name,n\n\"Smith, Anna\",1\n\"say \"\"hi\"\"\",2\n\" lead\",3\n",
        "name,city\n\" lead\",Rome\n\"say \"\"hi\"\"\",Oslo\n\"Smith, Anna\",\"Bergen, NO\"\n"},
       {},
       "name,n,city\n\"Smith, Anna\",1,\"Bergen, NO\"\n\"say \"\"hi\"\"\",2,Oslo\n\" "
       "lead\",3,Rome\n"
       "--\n0\n"},
      // The record's cell past its table's columns follows its cells, as
      // every row's does.
      {"a ragged record, whose next step joins on its text",
       {"k,x\n1,a\n2,b\n", "k,name\n1,\"Smith, Anna\",extra\n2,\"a \"\"b\"\"\"\n",
        "name,city\n\"Smith, Anna\",Oslo\n\"a \"\"b\"\"\",Rome\n"},
       {ResultKind::kJsonLines},
       "{\"k\":\"1\",\"x\":\"a\",\"name\":\"Smith, Anna\",\"city\":\"extra\",\"5\":\"Oslo\"}\n"
       "{\"k\":\"2\",\"x\":\"b\",\"name\":\"a \\\"b\\\"\",\"city\":\"Rome\"}\n--\n1:2:4\n1\n"},
      {"keys that match loosely",
       {"name\n\"Smith, Anna\"\n\"say \"\"hi\"\"\"\n\"Jones, Bob\"\n",
        "name\n\"SMITH, ANNA\"\n\"Say \"\"HI\"\"\"\n\"JONES, AL\"\n"},
       {ResultKind::kCsv, {}, false, true},
       "name\n--\n0\nloose 2\n",
       false},
  };
  for (const Case& c : cases)
    for (std::size_t block : {std::size_t{0}, std::size_t{1} << 20}) {
      if (block && !c.streams) continue;
      EXPECT_EQ(joinFiles(c.files, csv, 1, block, true, c.spelling), c.expected)
          << c.what << ", blocks of " << block;
    }
}

// Tables of one name get "_2", "_3", ...: never a name an earlier file has,
// even when that file is itself named "orders_2".
TEST(TableSet, TablesOfOneNameGetTheNextFreeNumber) {
  struct Case {
    std::vector<std::string_view> names;
    std::vector<std::string_view> unique;
  } cases[] = {
      {{"orders", "customers"}, {"orders", "customers"}},
      {{"orders", "orders", "orders"}, {"orders", "orders_2", "orders_3"}},
      {{"orders_2", "orders", "orders", "orders"}, {"orders_2", "orders", "orders_3", "orders_4"}},
      {{"orders", "orders", "orders_2", "orders"},
       {"orders", "orders_2", "orders_2_2", "orders_3"}},
      {{"orders", "orders_3", "orders", "orders", "orders"},
       {"orders", "orders_3", "orders_2", "orders_4", "orders_5"}},
      {{"", ""}, {"", "_2"}},
  };
  for (const Case& c : cases) {
    TableSet tables;
    for (std::string_view name : c.names) tables.add(name, "k\n1\n", Dialect{}, nullptr);
    ASSERT_EQ(tables.size(), c.unique.size());
    for (std::size_t i = 0; i < c.unique.size(); ++i)
      EXPECT_EQ(tables.name(i), c.unique[i]) << "table " << i;
    const Input& input = tables.input();
    EXPECT_EQ(input.byName.size(), c.unique.size());
  }
}

// What is taken for a table file given as a natjoin INPUT, and what keeps
// its meaning as a natjoin file.
TEST(TableShape, DelimitedTablesAreToldFromNatjoinFiles) {
  const std::optional<char> none;
  const std::string longField(70000, 'x');
  struct Case {
    const char* what;
    std::string text;
    std::optional<char> delimiter;
  } cases[] = {
      {"CSV", "id,name\n1,Anna\n2,Bela\n", ','},
      {"quoted delimiters, quotes and line breaks",
       "id,name,city\n1,\"Smith, Anna\",Paris\n3,\"O'Brien \"\"Bob\"\"\",\"Dub\nlin\"\n", ','},
      {"CR LF, no line break at the end", "a,b\r\n1,2\r\n3,4", ','},
      {"semicolons", "a;b;c\n1;\"x;y\";3\n", ';'},
      {"TSV", "a\tb\n1\t\"x\n", '\t'},
      {"a header alone", "a,b\n", ','},
      {"blank first lines", "\n   \n\r\na,b\n\n1,2\n", ','},
      {"a record cut by the window is not looked at", "a,b\n1,\"" + longField + "\"\n", ','},
      {"a ragged record past the fifth is not looked at", "a,b\n1,2\n1,2\n1,2\n1,2\n1\n", ','},
      {"one column", "name\nAnna\nBela\n", none},
      {"a ragged record", "a,b\n1,2,3\n", none},
      {"a natjoin file", "q(emp, dept)\nemp(id int, name text)\n1,'Anna'\n", none},
      {"a query line without a parenthesis", "query t\nt(a int)\n1\n", none},
      {"a first line with a parenthesis", "price (eur),qty\n1,2\n", none},
      {"empty", "", none},
      {"blank lines alone", "\n  \n", none},
      {"a header longer than the window", "a," + longField + "\n1,2\n", none},
  };
  for (const Case& c : cases) EXPECT_EQ(tableFileDelimiter(c.text), c.delimiter) << c.what;
}

}  // namespace
}  // namespace natjoin::format
