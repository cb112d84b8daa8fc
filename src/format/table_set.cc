#include "format/table_set.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace natjoin::format {

TableSet::TableSet() {
  // Offset 0 is the query's: what is said of it has no line in any file.
  text_ = "\n";
}

void TableSet::add(std::string_view name, std::string_view file, const Dialect& dialect,
                   Diagnostics* diagnostics, unsigned threads) {
  std::unordered_set<std::string_view> taken;
  for (const Table& t : tables_) taken.insert(t.name);
  std::string unique(name);
  for (std::size_t n = 2; taken.count(unique); ++n)
    unique = std::string(name) + "_" + std::to_string(n);

  Table& table = tables_.emplace_back();
  table.name = std::move(unique);
  // A line of its own before each table's rows: an offset for the header and
  // the file's own warnings that no other table shares.
  table.offset = text_.size();
  text_ += '\n';
  table.bodyBegin = text_.size();
  readTableFile(file, dialect, text_, table.read,
                TableWarnings{diagnostics, table.name, table.offset}, threads);
  table.bodyEnd = text_.size();
}

const Input& TableSet::input() {
  input_ = Input();
  input_.queryOffset = 0;
  for (Table& t : tables_) {
    t.names.assign(t.read.names.begin(), t.read.names.end());
    TableText text;
    text.name = t.name;
    text.names = t.names;
    text.columns = t.names.size();
    text.body = std::string_view(text_).substr(t.bodyBegin, t.bodyEnd - t.bodyBegin);
    text.offset = t.offset;
    text.rows = t.read.rows;
    input_.byName.emplace(text.name, input_.tables.size());
    input_.tables.push_back(text);
    input_.queryNames.push_back(text.name);
  }
  return input_;
}

std::vector<TableSet::Place> TableSet::places(const std::vector<std::size_t>& offsets) const {
  std::vector<Place> out;
  out.reserve(offsets.size());
  std::size_t t = 0;
  std::size_t at = 0, row = 0;  // a row start in text_, and its row in table t
  for (std::size_t offset : offsets) {
    if (tables_.empty() || offset < tables_.front().offset) {
      out.push_back(Place{kQuery, 0});
      continue;
    }
    while (t + 1 < tables_.size() && tables_[t + 1].offset <= offset) {
      ++t;
      at = 0;
    }
    const Table& table = tables_[t];
    if (offset < table.bodyBegin) {  // the header, or the file as a whole
      out.push_back(Place{t, table.read.headerLine});
      continue;
    }
    if (at < table.bodyBegin) {
      at = table.bodyBegin;
      row = 0;
    }
    // Rows are one line each in text_: count the line feeds up to the offset.
    for (const char *p = text_.data() + at, *to = text_.data() + std::min(offset, text_.size());
         p < to && (p = static_cast<const char*>(std::memchr(p, '\n', to - p)));) {
      ++p;
      at = p - text_.data();
      ++row;
    }
    // The row's line: after the last jump before it, one line a row.
    const auto& jumps = table.read.lineJumps;
    auto jump = std::upper_bound(jumps.begin(), jumps.end(), std::make_pair(row, ~std::size_t{0}));
    std::size_t line;
    if (jump == jumps.begin()) {
      line = table.read.headerLine + 1 + row;
    } else {
      --jump;
      line = jump->second + (row - jump->first);
    }
    out.push_back(Place{t, line});
  }
  return out;
}

}  // namespace natjoin::format
