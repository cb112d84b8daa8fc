#include "input/reader.h"

#include <algorithm>
#include <span>
#include <string>

#include "input/row_chunks.h"
#include "input/suggest.h"
#include "parallel/parallel_for.h"

namespace natjoin {

namespace {

// The text between the first "(" and the last ")" after it, or to the end of the
// line when no ")" follows; npos in `open` when the line has no "(".
std::string_view parenthesized(std::string_view line, std::size_t& open) {
  open = line.find('(');
  if (open == std::string_view::npos) return {};
  std::size_t close = line.rfind(')');
  if (close == std::string_view::npos || close < open) close = line.size();
  return line.substr(open + 1, close - open - 1);
}

// Whether a header line holds "(" and a ")" after it.
bool hasColumnList(std::string_view line) {
  const std::size_t open = line.find('(');
  return open != std::string_view::npos && line.find(')', open) != std::string_view::npos;
}

// Where a line taken by readNextLine ends in the text, with the carriage return
// it dropped but without the line feed: `rest` is what follows the line.
const char* rawEnd(std::string_view line, std::string_view rest) {
  const char* end = rest.data();
  if (end != line.data() + line.size() && end[-1] == '\n') --end;
  return end;
}

void warnUnknownNames(const Input& input, std::size_t queryOffset, Diagnostics& diagnostics) {
  std::vector<bool> named;  // per table, whether the query names it: never a suggestion
  for (std::string_view name : input.queryNames) {
    if (input.byName.count(name)) continue;
    // The closest name is looked for only for the warnings kept.
    diagnostics.warn(queryOffset, queryOffset, [&] {
      if (named.empty()) {
        named.resize(input.tables.size());
        for (std::string_view n : input.queryNames)
          if (auto it = input.byName.find(n); it != input.byName.end()) named[it->second] = true;
      }
      ClosestName closest(name);
      for (std::size_t t = 0; t < input.tables.size(); ++t)
        if (!named[t]) closest.offer(input.tables[t].name);
      return notice::UnknownTable{noticeText(name), noticeText(closest.best())};
    });
  }
}

}  // namespace

const TableText* Input::find(std::string_view name) const {
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : &tables[it->second];
}

void readQueryLine(std::string_view line, std::vector<std::string_view>& names) {
  std::size_t open;
  std::string_view list = parenthesized(line, open);
  while (!list.empty()) {
    std::string_view name = readNextWord(list);
    if (!name.empty()) names.push_back(name);
  }
}

namespace {

// Calls fn(name, type) for each column entry of a header line; returns its name.
template <class Fn>
std::string_view forEachColumn(std::string_view line, Fn&& fn) {
  std::size_t open;
  std::string_view list = parenthesized(line, open);
  while (!list.empty()) {
    std::string_view entry = readNextWord(list, Nesting::kParentheses);
    if (entry.empty()) continue;
    std::size_t space = entry.find(' ');
    if (space == std::string_view::npos) space = entry.size();
    fn(entry.substr(0, space), trimSpaces(entry.substr(space)));
  }
  return trimSpaces(line.substr(0, open));
}

}  // namespace

Columns readColumns(std::string_view header) {
  Columns c;
  forEachColumn(header, [&](std::string_view name, std::string_view type) {
    c.names.push_back(name);
    c.types.push_back(type);
  });
  return c;
}

Columns columnsOf(const TableText& table) {
  if (table.header.empty() && !table.names.empty()) {
    Columns c;
    c.names.assign(table.names.begin(), table.names.end());
    c.types.resize(c.names.size());
    return c;
  }
  return readColumns(table.header);
}

void readHeaderLine(std::string_view line, TableText& table) {
  table.header = line;
  table.columns = 0;
  table.name = forEachColumn(line, [&](std::string_view, std::string_view) { ++table.columns; });
}

namespace {

// What the lines of one stretch of the input make: the lines that open a table
// (any line that is neither blank nor a row line), and the row lines after each.
struct Stretch {
  struct Run {
    std::string_view header;      // empty for the rows before the stretch's first header
    const char* after = nullptr;  // just past the header's line
    std::size_t rows = 0;
    const char* end = nullptr;  // where its last row line ends, or null
  };
  std::vector<Run> runs;
};

Stretch scanStretch(std::string_view text) {
  Stretch s;
  s.runs.emplace_back();
  std::string_view line;
  while (readNextLine(text, line)) {
    if (isRowLine(line)) {
      ++s.runs.back().rows;
      // The body ends after the line as the text holds it: a second carriage
      // return is the last cell's, and reading the body again drops only one.
      s.runs.back().end = rawEnd(line, text);
    } else {
      s.runs.push_back(Stretch::Run{line, text.data(), 0, nullptr});
    }
  }
  return s;
}

// Below this, the input is cut into tables on one thread.
constexpr std::size_t kBytesPerThread = std::size_t{4} << 20;
// A stretch of an input given back as it is read.
constexpr std::size_t kSpentStretchBytes = std::size_t{1} << 20;

}  // namespace

void processInput(std::string_view text, Input& input, Diagnostics* diagnostics, unsigned threads,
                  const SpentInput* spent) {
  const char* const base = text.data();
  std::string_view line;
  if (!readNextLine(text, line)) return;
  const std::size_t queryOffset = line.data() - base;
  input.queryOffset = queryOffset;
  readQueryLine(line, input.queryNames);
  // The line after the query line always opens a table, whatever it begins with.
  if (!readNextLine(text, line)) return;
  const std::string_view firstHeader = line;
  const char* const firstBody = text.data();

  // The rest is cut into stretches of whole lines, scanned side by side: the
  // table that runs past a stretch's end goes on in the next one. Each thread
  // cuts its own stretch, as a cut reads (and so maps) the bytes there. An
  // input given back as it is read is cut into stretches of 1 MiB, given back
  // a stretch a thread at a time.
  const std::size_t parts =
      text.size() < kBytesPerThread ? 1
      : spent                       ? text.size() / kSpentStretchBytes
              : std::clamp<std::size_t>(text.size() / kBytesPerThread, 1, std::max(threads, 1u));
  const RowPart whole{text, 0};
  const RowChunks cut(std::span(&whole, 1), (text.size() + parts - 1) / parts);
  std::vector<Stretch> stretches(cut.count());
  SpentGroups given(spent, text, cut.count(), threads);
  parallelFor(cut.count(), threads, [&](std::size_t k, unsigned) {
    const std::string_view stretch = cut[k].rows;
    const SpentGroups::Piece piece = given.begin(k, stretch.data() + stretch.size());
    stretches[k] = scanStretch(stretch);
  });

  // The last table whose header line has its column list: the rows that a line
  // without one takes were most likely its own, and its warnings count there.
  std::size_t ownerOffset = queryOffset;
  std::string_view ownerName;
  TableText table;
  const char* bodyEnd = nullptr;
  auto open = [&](std::string_view header, const char* after) {
    table = TableText();
    table.offset = header.data() - base;
    readHeaderLine(header, table);
    table.body = std::string_view(after, 0);
    bodyEnd = after;
  };
  auto close = [&] {
    table.body = std::string_view(table.body.data(), bodyEnd - table.body.data());
    const std::string_view header = table.header;
    const bool listed = !diagnostics || hasColumnList(header);
    if (!listed) {
      diagnostics->warn(ownerOffset, table.offset, [&] {
        return notice::BadHeader{noticeText(header), table.rows, noticeText(ownerName)};
      });
    } else {
      ownerOffset = table.offset;
      ownerName = table.name;
    }
    // The first table of a name is the one used; a later one is dropped with its
    // rows. A line without a column list has had its warning already.
    auto [it, fresh] = input.byName.try_emplace(table.name, input.tables.size());
    if (fresh) {
      input.tables.push_back(std::move(table));
    } else if (diagnostics && listed) {
      const std::size_t first = input.tables[it->second].offset;
      diagnostics->warn(first, table.offset, [&] {
        return notice::DuplicateTable{noticeText(table.name), table.rows, first};
      });
    }
  };
  open(firstHeader, firstBody);
  for (const Stretch& stretch : stretches)
    for (const Stretch::Run& run : stretch.runs) {
      if (!run.header.empty()) {
        close();
        open(run.header, run.after);
      }
      table.rows += run.rows;
      if (run.end) bodyEnd = run.end;
    }
  close();
  // No room to spare: a query of a million names keeps them to the end.
  input.queryNames.shrink_to_fit();
  if (diagnostics) warnUnknownNames(input, queryOffset, *diagnostics);
}

tabla load(const TableText& table) {
  tabla t;
  t.setName(table.name);
  const Columns columns = columnsOf(table);
  for (auto h : columns.names) t.addHeader(h);
  for (auto h : columns.types) t.addHeaderType(h);
  forEachRow(table.body, [&](Row cells) { t.addRow(cells); });
  return t;
}

}  // namespace natjoin
