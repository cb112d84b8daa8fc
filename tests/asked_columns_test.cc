// --on, --rename and --select through natjoin::run: the rows and columns of
// each, on one thread and on three with every input split.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "natjoin.h"

namespace natjoin {
namespace {

// Two tables that share id and x, and a third that shares k and x with them.
constexpr std::string_view kTables =
    "q(a, b, c)\n"
    "a(id int, x text, k int)\n1,'p',7\n2,'q',8\n3,'r',7\n"
    "b(id int, x text, y text)\n1,'p','one'\n1,'z','uno'\n3,'s','three'\n"
    "c(k int, x text)\n7,'p'\n7,'s'\n";

// What a case asks for, in the order its braces give it. An empty list is the same as the option
// not given: no `on` means the natural join, and no `select` keeps every column.
struct Asked {
  std::vector<std::string> on;
  // Each is "table.column" and the new name, applied in list order, so a later one must use the
  // name an earlier one gave: after b.x becomes bx, only b.bx can turn it back into x.
  std::vector<ColumnRename> renames;
  std::vector<std::string> select;
};

// Runs the query and returns the text from "result(" on. With more than one thread the splitting
// is forced, so that even tables of a few bytes are cut and the pieces have to be put back in
// order.
std::string resultOf(std::string_view input, const Asked& asked, unsigned threads) {
  std::ostringstream out;
  Options options;
  options.threads = threads;
  options.splitEverything = threads > 1;
  options.resultOnly = true;
  options.on = asked.on;
  options.renames = asked.renames;
  options.select = asked.select;
  // Catches a misspelt name in a case before the join runs. A name in `on` that no table has is
  // not reported: the "zz" case passes here and gives a product.
  EXPECT_FALSE(unknownName(input, options).has_value());
  run(input, out, options);
  return out.str();
}

// Tables are joined from left to right in the order of the query line. In the first case a and b
// meet on id in three rows, two for id 1 and one for id 3; each has k 7, which two rows of c
// share, so six rows come out. The names x, x_2 and x_3 are then the x of a, b and c, and `select`
// picks them by those names.
TEST(AskedColumns, ChangeTheRowsAndColumnsAsAsked) {
  struct Case {
    const char* what;
    std::string_view input;
    Asked asked;
    std::string result;
  } cases[] = {
      {"--on meets on id then k; the other x are kept, in the order of the fold",
       kTables,
       {{"id", "k"}, {}, {}},
       "result(id int, x text, k int, x text, y text, x text)\n"
       "1,'p',7,'p','one','p'\n1,'p',7,'p','one','s'\n1,'p',7,'z','uno','p'\n"
       "1,'p',7,'z','uno','s'\n3,'r',7,'s','three','p'\n3,'r',7,'s','three','s'\n"},
      {"--on a name one step lacks: that step pairs every row",
       "q(a, c)\na(id int, k int)\n1,7\n2,8\nc(k int, z int)\n7,5\n",
       {{"id"}, {}, {}},
       "result(id int, k int, k int, z int)\n1,7,7,5\n2,8,7,5\n"},
      {"--on a name no side has: a product, both k kept",
       "q(a, c)\na(k int)\n1\n2\nc(k int)\n1\n",
       {{"zz"}, {}, {}},
       "result(k int, k int)\n1,1\n2,1\n"},
      {"--on every shared name is the natural join",
       kTables,
       {{"id", "x", "k"}, {}, {}},
       "result(id int, x text, k int, y text)\n1,'p',7,'one'\n"},
      {"--rename keeps b's x apart",
       kTables,
       {{}, {{"b.x", "bx"}}, {}},
       "result(id int, x text, k int, bx text, y text)\n1,'p',7,'p','one'\n1,'p',7,'z','uno'\n"},
      {"--rename in turn: back to the name it had",
       kTables,
       {{}, {{"b.x", "bx"}, {"b.bx", "x"}}, {}},
       "result(id int, x text, k int, y text)\n1,'p',7,'one'\n"},
      {"--rename of the first table's column",
       kTables,
       {{}, {{"a.id", "aid"}}, {}},
       "result(aid int, x text, k int, id int, y text)\n1,'p',7,1,'one'\n"},
      {"--rename to a name the other side has makes it a key",
       "q(a, b)\na(id int, v text)\n1,'x'\n2,'y'\nb(ref int, w text)\n2,'z'\n",
       {{}, {{"b.ref", "id"}}, {}},
       "result(id int, v text, w text)\n2,'y','z'\n"},
      {"--select in its own order, types kept",
       kTables,
       {{}, {}, {"y", "id"}},
       "result(y text, id int)\n'one',1\n"},
      {"--select names a repeated column as the header does",
       kTables,
       {{"id", "k"}, {}, {"x_3", "x_2", "x"}},
       "result(x_3 text, x_2 text, x text)\n'p','p','p'\n's','p','p'\n'p','z','p'\n"
       "'s','z','p'\n'p','s','r'\n's','s','r'\n"},
      {"--select one column twice", kTables, {{}, {}, {"k", "k"}}, "result(k int, k int)\n7,7\n"},
      {"all three at once",
       kTables,
       {{"id"}, {{"c.x", "cx"}}, {"cx", "y"}},
       "result(cx text, y text)\n'p','one'\n's','one'\n'p','uno'\n's','uno'\n"
       "'p','three'\n's','three'\n"},
  };
  // The whole text is compared, so three threads must give the same rows in the same order as one.
  for (const Case& c : cases)
    for (unsigned threads : {1u, 3u})
      EXPECT_EQ(resultOf(c.input, c.asked, threads), c.result) << c.what << ", " << threads;
}

// Names are checked against the columns as they stand at that point, not as the tables first had
// them: once b.id has become bid, a second rename of b.id is unknown and bid is offered. Likewise
// x_2 is unknown without `on`, because the natural join leaves a single x. A name too far from the
// others gets no offer: "y" is two edits away from "why".
TEST(AskedColumns, UnknownNamesAreToldWithANearOne) {
  struct Case {
    const char* what;
    Asked asked;
    UnknownName::Kind kind;
    // `table` stays empty for a selected column, `column` when the table itself is unknown, and
    // `near` when nothing is close enough to offer.
    std::string table, column, near;
  } cases[] = {
      {"a table", {{}, {{"bb.x", "y"}}, {}}, UnknownName::Kind::kRenameTable, "bb", "", "b"},
      {"a table far from any",
       {{}, {{"zzzz.x", "y"}}, {}},
       UnknownName::Kind::kRenameTable,
       "zzzz",
       "",
       ""},
      {"a column", {{}, {{"b.yy", "z"}}, {}}, UnknownName::Kind::kRenameColumn, "b", "yy", "y"},
      {"a column renamed away before",
       {{}, {{"b.id", "bid"}, {"b.id", "z"}}, {}},
       UnknownName::Kind::kRenameColumn,
       "b",
       "id",
       "bid"},
      {"a selected column",
       {{}, {}, {"id", "yy"}},
       UnknownName::Kind::kSelectColumn,
       "",
       "yy",
       "y"},
      {"a repeat the result lacks",
       {{}, {}, {"x_2"}},
       UnknownName::Kind::kSelectColumn,
       "",
       "x_2",
       "x"},
      {"a selected column under its old name",
       {{}, {{"b.y", "why"}}, {"y"}},
       UnknownName::Kind::kSelectColumn,
       "",
       "y",
       ""},
  };
  for (const Case& c : cases) {
    Options options;
    options.on = c.asked.on;
    options.renames = c.asked.renames;
    options.select = c.asked.select;
    const std::optional<UnknownName> unknown = unknownName(kTables, options);
    // Ends the test here if nothing was reported, since the checks below read through the
    // optional.
    ASSERT_TRUE(unknown.has_value()) << c.what;
    EXPECT_EQ(unknown->kind, c.kind) << c.what;
    EXPECT_EQ(unknown->table, c.table) << c.what;
    EXPECT_EQ(unknown->column, c.column) << c.what;
    EXPECT_EQ(unknown->near, c.near) << c.what;
  }
}

}  // namespace
}  // namespace natjoin
