#include "io/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "input/reader.h"
#include "io/shown.h"
#include "messages.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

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
    at = hole + 2;
  }
}

namespace {

// The i-th part of a notice; a missing one reads as empty.
std::string_view part(const Notice& n, std::size_t i) {
  return i < n.args.size() ? std::string_view(n.args[i]) : std::string_view();
}

// "1 row", "3 rows": `count` as the core gave it, in decimal.
std::string counted(std::string_view count, const char* one, const char* many) {
  return count == "1" ? std::string(one) : fill(many, {count});
}

std::string counted(std::size_t count, const char* one, const char* many) {
  return counted(std::to_string(count), one, many);
}

// A side of a join step: "table 't' (3 rows)", or "the result so far" when
// `name` is empty; the rows only where they are known.
std::string side(std::string_view name, std::string_view rows, bool soFar) {
  if (soFar)
    return rows.empty() ? std::string(msg::kSoFar)
                        : fill(msg::kSoFarRows, {counted(rows, msg::kOneRow, msg::kRows)});
  const std::string shownName = shown(name);
  return rows.empty() ? fill(msg::kTable, {shownName})
                      : fill(msg::kTableRows, {shownName, counted(rows, msg::kOneRow, msg::kRows)});
}

// The line, counted from 1, of each offset in `offsets` (sorted, unique): one
// pass over the input up to the last of them.
std::vector<std::size_t> linesOf(std::string_view input, const std::vector<std::size_t>& offsets) {
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  std::size_t at = 0;
  for (std::size_t offset : offsets) {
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
  switch (n.kind) {
    case Warning::kUnknownTable:
      return part(n, 1).empty()
                 ? fill(msg::kUnknownTable, {shown(part(n, 0))})
                 : fill(msg::kUnknownTableSuggest, {shown(part(n, 0)), shown(part(n, 1))});
    case Warning::kDuplicateTable:
      if (part(n, 1) == "0")
        return fill(msg::kDuplicateTableEmpty, {shown(part(n, 0)), std::to_string(relatedLine)});
      return fill(msg::kDuplicateTable,
                  {shown(part(n, 0)), counted(part(n, 1), msg::kOneRow, msg::kRows),
                   std::to_string(relatedLine)});
    case Warning::kBadHeader: {
      const std::string_view line = part(n, 0);
      if (line.find('(') != std::string_view::npos)
        return fill(msg::kBadHeaderNoClose, {shown(line)});
      std::string text = fill(msg::kBadHeaderNoOpen, {shown(line)});
      if (!part(n, 2).empty() && part(n, 1) != "0")
        text += fill(msg::kBadHeaderTook,
                     {counted(part(n, 1), msg::kOneRowLine, msg::kRowLines), shown(part(n, 2))});
      return text + msg::kBadHeaderHint;
    }
    case Warning::kNoSharedColumn:
      return fill(msg::kNoSharedColumn, {side(part(n, 2), part(n, 3), part(n, 2).empty()),
                                         side(part(n, 0), part(n, 1), false)});
    case Warning::kCellCount:
      return fill(msg::kCellCount,
                  {shown(part(n, 0)), counted(part(n, 1), msg::kOneCell, msg::kCells),
                   counted(part(n, 2), msg::kOneColumn, msg::kColumns)});
    case Warning::kOpenQuote:
      return fill(msg::kOpenQuote, {shown(part(n, 0))});
    case Warning::kTab:
      return fill(msg::kTab, {shown(part(n, 1)), shown(part(n, 0))});
    case Warning::kStrayQuote:
      return fill(msg::kStrayQuote, {shown(part(n, 0))});
    case Warning::kUnclosedQuote:
      return fill(msg::kUnclosedQuote, {shown(part(n, 0)), part(n, 1)});
    case Warning::kEmptyColumnName:
      return fill(msg::kEmptyColumnName, {part(n, 1), shown(part(n, 0))});
    case Warning::kRepeatedColumnName:
      return fill(msg::kRepeatedColumnName, {shown(part(n, 0)), shown(part(n, 1))});
    case Warning::kEmptyFile:
      return fill(msg::kEmptyFile, {shown(part(n, 0))});
    case Warning::kInvalidUtf8:
      return fill(msg::kInvalidUtf8, {shown(part(n, 0))});
  }
  return {};
}

std::string warningLines(const Locate& locate, const Diagnostics& diagnostics) {
  if (diagnostics.empty()) return {};
  const std::vector<Notice> notices = diagnostics.notices();
  std::vector<Diagnostics::Dropped> dropped = diagnostics.dropped();
  std::stable_sort(dropped.begin(), dropped.end(),
                   [](const auto& a, const auto& b) { return a.last.offset < b.last.offset; });

  std::vector<std::size_t> offsets;
  for (const Notice& n : notices) {
    offsets.push_back(n.offset);
    if (n.kind == Warning::kDuplicateTable) offsets.push_back(n.related);
  }
  for (const Diagnostics::Dropped& d : dropped) offsets.push_back(d.last.offset);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  const std::vector<Place> places = locate(offsets);
  auto placeOf = [&](std::size_t offset) -> const Place& {
    return places[std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin()];
  };
  auto prefix = [](const Place& place) {
    std::string p = std::string(msg::kProgram) + ": ";
    if (!place.where.empty()) p += place.where + ": ";
    return p + msg::kWarning;
  };

  std::string out;
  for (const Notice& n : notices)
    out += prefix(placeOf(n.offset)) + warningText(n, placeOf(n.related).line) + "\n";
  for (const Diagnostics::Dropped& d : dropped) {
    const std::string count = std::to_string(d.count);
    const std::string words = d.count == 1 ? msg::kWarningWord : msg::kWarningsWord;
    std::string text;
    // The query line's warnings count for it: names that match no table, steps that share no
    // column.
    if (d.kind == Warning::kUnknownTable || d.kind == Warning::kNoSharedColumn)
      text = fill(msg::kMoreWarningsQuery, {count, words});
    else if (d.kind != Warning::kBadHeader)
      text = fill(msg::kMoreWarnings, {count, words, shown(part(d.last, 0))});
    else if (!part(d.last, 2).empty())
      text = fill(msg::kMoreWarnings, {count, words, shown(part(d.last, 2))});
    else
      text = fill(msg::kMoreWarningsFirst, {count, words});
    out += prefix(placeOf(d.last.offset)) + text + "\n";
  }
  return out;
}

std::string warningLines(std::string_view inputName, std::string_view input,
                         const Diagnostics& diagnostics) {
  return warningLines(
      [&](const std::vector<std::size_t>& offsets) {
        const std::vector<std::size_t> lines = linesOf(input, offsets);
        std::vector<Place> places;
        for (std::size_t line : lines)
          places.push_back(Place{shownPath(inputName) + ":" + std::to_string(line), line});
        return places;
      },
      diagnostics);
}

std::string warningLine(std::string_view text) {
  return std::string(msg::kProgram) + ": " + msg::kWarning + std::string(text) + "\n";
}

std::string explainLines(std::string_view input, const Report& report, double seconds) {
  std::string_view queryLine;
  std::vector<std::string_view> names;
  if (readNextLine(input, queryLine)) readQueryLine(queryLine, names);
  return explainLines(names, report, seconds);
}

std::string explainLines(const std::vector<std::string_view>& names, const Report& report,
                         double seconds) {
  const std::string start = std::string(msg::kProgram) + ": " + msg::kExplain;
  std::string out;
  std::uint64_t rows = report.firstRows;
  if (names.empty()) {
    out += start + msg::kExplainNoQuery + "\n";
  } else if (report.firstTable.empty()) {
    out += start + fill(msg::kExplainFirstMissing, {shown(names.front())}) + "\n";
  } else {
    out += start +
           fill(msg::kExplainFirst,
                {shown(report.firstTable), counted(report.firstRows, msg::kOneRow, msg::kRows)}) +
           "\n";
  }
  std::size_t number = 0;
  for (const JoinStep& step : report.steps) {
    const std::string left = side(step.left, std::to_string(step.leftRows), step.left.empty());
    const std::string right = side(step.right, std::to_string(step.rightRows), false);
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
      if (step.columns.size() > kListed)
        columns += fill(msg::kMoreColumns, {std::to_string(step.columns.size() - kListed)});
      out += start + fill(msg::kExplainStep, {n, left, right, columns, gave}) + "\n";
    }
    rows = step.rows;
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", seconds);
  out +=
      start +
      (names.empty() ? fill(msg::kExplainTime, {time})
                     : fill(msg::kExplainTotal, {counted(rows, msg::kOneRow, msg::kRows), time})) +
      "\n";
  return out;
}

}  // namespace natjoin::io
