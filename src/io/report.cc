/*
 * Turns a run's notices and its account of the joins into lines of text, returned as strings for
 * the caller to write. For warnings, the offsets of all notices are gathered and located in one
 * call, then std::visit picks the text() overload that words each notice, and countedFor() tells
 * what a line about left-out warnings refers to. The explain functions walk the join steps in
 * order and word both sides of each with the same helpers as the warnings. Table names, column
 * names, cells and header lines pass through shown() before fill() sets them into a pattern from
 * messages.h. No state is kept between calls.
 */
#include "io/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "input/reader.h"
#include "io/shown.h"
#include "messages.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

// Replaces each "{}" from left to right with the next part. Only the pattern is searched, never
// the text put in, so a table whose name contains "{}" cannot take the place of a later part. With
// too few parts the remaining holes stay as they are written, and parts beyond the last hole are
// dropped.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts) {
  std::string out;
  const std::string_view* part = parts.begin();
  for (std::size_t at = 0;;) {
    const std::size_t hole = pattern.find("{}", at);
    if (hole == std::string_view::npos || part == parts.end()) {
      out.append(pattern.substr(at));
      return out;
    }
    out.append(pattern.substr(at, hole - at));
    out.append(*part++);
    // Steps over the two characters of the hole: for "{} rows" and "3", the hole is at 0, "3" is
    // appended, and the search goes on at 2, where the rest " rows" is copied as it stands.
    at = hole + 2;
  }
}

namespace {

// "1 row", "3 rows": `count` in decimal.
std::string counted(std::uint64_t count, const char* one, const char* many) {
  // Zero takes the plural form, and the singular text is used as it is, with no hole to fill.
  return count == 1 ? std::string(one) : fill(many, {std::to_string(count)});
}

// A side of a join step: "table 't' (3 rows)", or "the result so far" when
// `soFar`; the rows only where they are known.
std::string side(std::string_view name, std::optional<std::uint64_t> rows, bool soFar) {
  // The name is ignored here. Callers pass left.empty() as soFar, so an empty left name stands for
  // the result of the steps before.
  if (soFar)
    return !rows ? std::string(msg::kSoFar)
                 : fill(msg::kSoFarRows, {counted(*rows, msg::kOneRow, msg::kRows)});
  const std::string shownName = shown(name);
  return !rows ? fill(msg::kTable, {shownName})
               : fill(msg::kTableRows, {shownName, counted(*rows, msg::kOneRow, msg::kRows)});
}

// The wording of each kind; `related` is the line of the notice's related offset.

std::string text(const notice::UnknownTable& n, std::size_t) {
  // All overloads take the related line, used or not, so that the one generic call in
  // warningText() fits every kind of notice.
  return n.suggestion.empty()
             ? fill(msg::kUnknownTable, {shown(n.name)})
             : fill(msg::kUnknownTableSuggest, {shown(n.name), shown(n.suggestion)});
}

std::string text(const notice::DuplicateTable& n, std::size_t related) {
  // The line number here is the one warningLines() found for the notice's related offset. A table
  // with no rows has a wording of its own, without a count.
  if (n.rows == 0) return fill(msg::kDuplicateTableEmpty, {shown(n.name), std::to_string(related)});
  return fill(msg::kDuplicateTable,
              {shown(n.name), counted(n.rows, msg::kOneRow, msg::kRows), std::to_string(related)});
}

std::string text(const notice::BadHeader& n, std::size_t) {
  // An opening bracket anywhere in the line selects the wording about a missing close, so "t(a"
  // and "t a" get different warnings. Only the second kind goes on to tell how many lines the
  // table before took as rows, and only when there is such a table and it took some.
  if (n.line.find('(') != std::string::npos) return fill(msg::kBadHeaderNoClose, {shown(n.line)});
  std::string out = fill(msg::kBadHeaderNoOpen, {shown(n.line)});
  if (!n.tableBefore.empty() && n.rowsTaken != 0)
    out += fill(msg::kBadHeaderTook,
                {counted(n.rowsTaken, msg::kOneRowLine, msg::kRowLines), shown(n.tableBefore)});
  return out + msg::kBadHeaderHint;
}

// `n` in decimal: a product of two row counts may pass 64 bits.
std::string decimal(unsigned __int128 n) {
  // Digits come out lowest first, so each is put in front: 120 gives "0", "20", "120". The loop
  // tests after its body, so that 0 still yields one digit. std::to_string has no overload for
  // this 128-bit type.
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits;
}

std::string text(const notice::NoSharedColumn& n, std::size_t) {
  std::string out = fill(msg::kNoSharedColumn, {side(n.left, n.leftRows, n.left.empty()),
                                                side(n.right, n.rightRows, false)});
  // What the step will give, so that a user can weigh it before the output grows.
  if (!n.leftRows) {
    // Without a row count for the left side no product can be told, so the line says what each
    // left row will give: the row count of the right table.
    out += fill(msg::kNoSharedEach, {counted(n.rightRows, msg::kOneRow, msg::kRows)});
  } else {
    // One factor is widened before the multiplication, for otherwise it would be done in 64 bits:
    // 2^32 rows by 2^32 rows would wrap to 0.
    const unsigned __int128 rows = static_cast<unsigned __int128>(*n.leftRows) * n.rightRows;
    out += fill(msg::kNoSharedProduct,
                {std::to_string(*n.leftRows), std::to_string(n.rightRows),
                 rows == 1 ? std::string(msg::kOneRow) : fill(msg::kRows, {decimal(rows)})});
  }
  if (n.near) out += fill(msg::kNoSharedColumnNear, {shown(n.near->first), shown(n.near->second)});
  return out;
}

std::string text(const notice::CellCount& n, std::size_t) {
  return fill(msg::kCellCount, {shown(n.table), counted(n.cells, msg::kOneCell, msg::kCells),
                                counted(n.columns, msg::kOneColumn, msg::kColumns)});
}

std::string text(const notice::OpenQuote& n, std::size_t) {
  return fill(msg::kOpenQuote, {shown(n.table)});
}

std::string text(const notice::Tab& n, std::size_t) {
  return fill(msg::kTab, {shown(n.cell), shown(n.table)});
}

std::string text(const notice::StrayQuote& n, std::size_t) {
  return fill(msg::kStrayQuote, {shown(n.table)});
}

std::string text(const notice::UnclosedQuote& n, std::size_t) {
  // The opening line is a number the notice carries itself, so it needs no offset to be located.
  return fill(msg::kUnclosedQuote, {shown(n.table), std::to_string(n.openedLine)});
}

std::string text(const notice::EmptyColumnName& n, std::size_t) {
  return fill(msg::kEmptyColumnName, {std::to_string(n.column), shown(n.table)});
}

std::string text(const notice::RepeatedColumnName& n, std::size_t) {
  return fill(msg::kRepeatedColumnName, {shown(n.table), shown(n.name)});
}

std::string text(const notice::EmptyFile& n, std::size_t) {
  return fill(msg::kEmptyFile, {shown(n.table)});
}

std::string text(const notice::InvalidUtf8& n, std::size_t) {
  return fill(msg::kInvalidUtf8, {shown(n.table)});
}

std::string text(const notice::CarriageReturnLines& n, std::size_t) {
  return fill(msg::kCarriageReturnLines, {shown(n.table)});
}

// What the line that counts a kind's warnings left out names.
struct CountedFor {
  // The table member is filled only for kTable. It is a view that owns nothing, so it must not be
  // used after the characters it refers to are gone.
  enum Where { kQueryLine, kTable, kBeforeFirstTable } where;
  std::string_view table = {};
};

// These overloads mirror those of text(): a kind added to the notices needs one in each set, since
// both are reached through std::visit.
CountedFor countedFor(const notice::UnknownTable&) { return {CountedFor::kQueryLine}; }
CountedFor countedFor(const notice::DuplicateTable& n) { return {CountedFor::kTable, n.name}; }
CountedFor countedFor(const notice::BadHeader& n) {
  // A line without a column list counts for the table before it, if any.
  return n.tableBefore.empty() ? CountedFor{CountedFor::kBeforeFirstTable}
                               : CountedFor{CountedFor::kTable, n.tableBefore};
}
CountedFor countedFor(const notice::NoSharedColumn&) { return {CountedFor::kQueryLine}; }
CountedFor countedFor(const notice::CellCount& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::OpenQuote& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::Tab& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::StrayQuote& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::UnclosedQuote& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::EmptyColumnName& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::RepeatedColumnName& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::EmptyFile& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::InvalidUtf8& n) { return {CountedFor::kTable, n.table}; }
CountedFor countedFor(const notice::CarriageReturnLines& n) {
  return {CountedFor::kTable, n.table};
}

// The line, counted from 1, of each offset in `offsets` (sorted, unique): one
// pass over the input up to the last of them.
std::vector<std::size_t> linesOf(std::string_view input, const std::vector<std::size_t>& offsets) {
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  std::size_t at = 0;
  for (std::size_t offset : offsets) {
    // An offset past the end is taken as the end, which keeps the search inside the input.
    const char* const to = input.data() + std::min(offset, input.size());
    for (const char* p = input.data() + at;
         p < to && (p = static_cast<const char*>(std::memchr(p, '\n', to - p))); ++p)
      ++line;
    at = std::max<std::size_t>(at, to - input.data());
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string warningText(const Notice& n, std::size_t relatedLine) {
  return std::visit([&](const auto& parts) { return text(parts, relatedLine); }, n.parts);
}

// The caller's locate gets the offsets sorted and without duplicates, and must return one Place
// for each, in the same order, because placeOf() uses an offset's position as the index of its
// place.
std::string warningLines(const Locate& locate, const Diagnostics& diagnostics) {
  if (diagnostics.empty()) return {};
  const std::vector<Notice> notices = diagnostics.notices();
  const std::vector<Diagnostics::Dropped> dropped = diagnostics.dropped();

  std::vector<std::size_t> offsets;
  for (const Notice& n : notices) {
    offsets.push_back(n.offset);
    if (const auto related = n.related()) offsets.push_back(*related);
  }
  // A dropped group is placed at the last warning it counts, so that offset has to be located
  // along with the others.
  for (const Diagnostics::Dropped& d : dropped) offsets.push_back(d.last.offset);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  const std::vector<Place> places = locate(offsets);
  auto placeOf = [&](std::size_t offset) -> const Place& {
    // The binary search finds the exact place only for offsets gathered above; another one would
    // get the place of the next larger offset, or an index past the end.
    return places[std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin()];
  };
  auto prefix = [](const Place& place) {
    std::string p = std::string(msg::kProgram) + ": ";
    // A place with an empty where leaves just the program's name in front of the warning.
    if (!place.where.empty()) p += place.where + ": ";
    return p + msg::kWarning;
  };

  std::string out;
  // A notice without a related offset looks up 0, which lower_bound answers with the first place.
  // That is a valid index, as this notice's own offset is in the list, and the line found is read
  // only by the duplicate table wording.
  for (const Notice& n : notices)
    out += prefix(placeOf(n.offset)) + warningText(n, placeOf(n.related().value_or(0)).line) + "\n";
  for (const Diagnostics::Dropped& d : dropped) {
    const std::string count = std::to_string(d.count);
    const std::string words = d.count == 1 ? msg::kWarningWord : msg::kWarningsWord;
    // The table name in the result may refer to text inside d.last, which lives as long as dropped
    // does.
    const CountedFor what =
        std::visit([](const auto& parts) { return countedFor(parts); }, d.last.parts);
    std::string text;
    switch (what.where) {
      case CountedFor::kQueryLine:
        text = fill(msg::kMoreWarningsQuery, {count, words});
        break;
      case CountedFor::kTable:
        text = fill(msg::kMoreWarnings, {count, words, shown(what.table)});
        break;
      case CountedFor::kBeforeFirstTable:
        text = fill(msg::kMoreWarningsFirst, {count, words});
        break;
    }
    out += prefix(placeOf(d.last.offset)) + text + "\n";
  }
  return out;
}

std::string warningLines(std::string_view inputName, std::string_view input,
                         const Diagnostics& diagnostics) {
  return warningLines(
      [&](const std::vector<std::size_t>& offsets) {
        // linesOf() keeps the order and number of the offsets, as the other overload needs of its
        // locate.
        const std::vector<std::size_t> lines = linesOf(input, offsets);
        std::vector<Place> places;
        for (std::size_t line : lines)
          places.push_back(Place{shownPath(inputName) + ":" + std::to_string(line), line});
        return places;
      },
      diagnostics);
}

// The text goes in as given, without shown(), and the newline is added here.
std::string warningLine(std::string_view text) {
  return std::string(msg::kProgram) + ": " + msg::kWarning + std::string(text) + "\n";
}

std::string explainLines(std::string_view input, const Report& report, double seconds) {
  std::string_view queryLine;
  std::vector<std::string_view> names;
  // An input without a first line leaves names empty, and the overload below then says that there
  // is no query.
  if (readNextLine(input, queryLine)) readQueryLine(queryLine, names);
  return explainLines(names, report, seconds);
}

std::string explainLines(const std::vector<std::string_view>& names, const Report& report,
                         double seconds) {
  const std::string start = std::string(msg::kProgram) + ": " + msg::kExplain;
  std::string out;
  // Holds the rows of the result so far. Each step replaces the count rather than adding to it: a
  // first table of 3 rows and steps giving 6 and 4 end in a total of 4, and with no steps the
  // total is 3.
  std::uint64_t rows = report.firstRows;
  if (names.empty()) {
    out += start + msg::kExplainNoQuery + "\n";
  } else if (report.firstTable.empty()) {
    // Reached only when names is not empty, which front() requires.
    out += start + fill(msg::kExplainFirstMissing, {shown(names.front())}) + "\n";
  } else {
    out += start +
           fill(msg::kExplainFirst,
                {shown(report.firstTable), counted(report.firstRows, msg::kOneRow, msg::kRows)}) +
           "\n";
  }
  std::size_t number = 0;
  for (const StepReport& step : report.steps) {
    const std::string left = side(step.left, step.leftRows, step.left.empty());
    const std::string right = side(step.right, step.rightRows, false);
    const std::string gave = counted(step.rows, msg::kOneRow, msg::kRows);
    const std::string n = std::to_string(++number);
    if (step.columns.empty()) {
      out += start + fill(msg::kExplainStepNoShared, {n, left, right, gave}) + "\n";
    } else {
      // A few names tell the story; thousands of shared columns would bury it.
      constexpr std::size_t kListed = 10;
      std::string columns;
      for (std::size_t i = 0; i < step.columns.size() && i < kListed; ++i) {
        if (i) columns += msg::kListSeparator;
        columns += shown(step.columns[i]);
      }
      // With 12 shared columns ten are named and the tail counts the other 2; with exactly ten
      // there is no tail.
      if (step.columns.size() > kListed)
        columns += fill(msg::kMoreColumns, {std::to_string(step.columns.size() - kListed)});
      out += start + fill(msg::kExplainStep, {n, left, right, columns, gave});
      if (step.looseRows != 0)
        out += fill(msg::kExplainLoose, {counted(step.looseRows, msg::kOneRow, msg::kRows)});
      out += "\n";
    }
    rows = step.rows;
  }
  char time[32];
  // Milliseconds are enough here: 1.23456 is shown as 1.235. snprintf cuts a longer text to the
  // buffer instead of writing past it.
  std::snprintf(time, sizeof time, "%.3f", seconds);
  out +=
      start +
      (names.empty() ? fill(msg::kExplainTime, {time})
                     : fill(msg::kExplainTotal, {counted(rows, msg::kOneRow, msg::kRows), time})) +
      "\n";
  return out;
}

std::string explainSplitLines(const std::vector<FileSplit>& files) {
  const std::string start = std::string(msg::kProgram) + ": " + msg::kExplain;
  std::string out;
  for (const FileSplit& f : files) {
    const std::string name = shown(f.table);
    // A tab is named in words, while another delimiter is shown as a text of one character. The
    // kTsv line below leaves it out.
    const std::string delimiter = f.delimiter == '\t'
                                      ? std::string(msg::kDelimiterTab)
                                      : fill(msg::kDelimiterShown, {shown({&f.delimiter, 1})});
    switch (f.how) {
      case FileSplit::How::kFound:
        out += start + fill(msg::kExplainSplitFound, {name, delimiter}) + "\n";
        break;
      case FileSplit::How::kNoneFound:
        out += start + fill(msg::kExplainSplitNone, {name, delimiter}) + "\n";
        break;
      case FileSplit::How::kGiven:
        out += start + fill(msg::kExplainSplitGiven, {name, delimiter}) + "\n";
        break;
      case FileSplit::How::kTsv:
        out += start + fill(msg::kExplainSplitTsv, {name}) + "\n";
        break;
    }
  }
  return out;
}

}  // namespace natjoin::io
