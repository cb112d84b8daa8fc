#include "input/reader.h"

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

void readHeaderLine(std::string_view line, TableText& table) {
  std::size_t open;
  std::string_view list = parenthesized(line, open);
  table.name = trimSpaces(line.substr(0, open));
  while (!list.empty()) {
    std::string_view entry = readNextWord(list, Nesting::kParentheses);
    if (entry.empty()) continue;
    std::size_t space = entry.find(' ');
    if (space == std::string_view::npos) space = entry.size();
    table.headers.push_back(entry.substr(0, space));
    table.headerTypes.push_back(trimSpaces(entry.substr(space)));
  }
}

void processInput(std::string_view text, Input& input) {
  std::string_view line;
  if (!readNextLine(text, line)) return;
  readQueryLine(line, input.queryNames);

  bool more = readNextLine(text, line);
  while (more) {
    TableText table;
    readHeaderLine(line, table);
    const char* bodyBegin = text.data();
    const char* bodyEnd = bodyBegin;
    while ((more = readNextLine(text, line)) && isRowLine(line))
      bodyEnd = line.data() + line.size();
    table.body = std::string_view(bodyBegin, bodyEnd - bodyBegin);
    // The first table of a name is the one used; a later one is dropped with its rows.
    if (input.byName.try_emplace(table.name, input.tables.size()).second) {
      input.tables.push_back(std::move(table));
    }
  }
}

tabla load(const TableText& table) {
  tabla t;
  t.setName(table.name);
  for (auto h : table.headers) t.addHeader(h);
  for (auto h : table.headerTypes) t.addHeaderType(h);
  forEachRow(table.body, [&](Row cells) { t.addRow(cells); });
  return t;
}

}  // namespace natjoin
