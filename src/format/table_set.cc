#include "format/table_set.h"

#include <algorithm>
#include <cstring>

#include "debug_assert.h"
#include "parallel/parallel_for.h"

namespace natjoin::format {

TableSet::TableSet() {
  // Offset 0 is the query's: what is said of it has no line in any file.
  pieces_.emplace_back("\n");
  size_ = 1;
}

void TableSet::add(std::string_view name, std::string_view file, const Dialect& dialect,
                   Diagnostics* diagnostics, unsigned threads, std::size_t stretchBytes) {
  Table& table = tables_.emplace_back();
  table.name = uniqueName(name);
  // A line of its own before each table's rows: an offset for the header and
  // the file's own warnings that no other table shares.
  table.offset = size_;
  pieces_.emplace_back("\n");
  table.bodyBegin = ++size_;
  size_ +=
      readTableFile(file, dialect, size_, pieces_, table.read,
                    TableWarnings{diagnostics, table.name, table.offset}, threads, stretchBytes);
  table.bodyEnd = size_;
  keepNames(table);
}

void TableSet::addStream(std::string_view name, TableStream& stream, const Dialect& dialect,
                         Diagnostics* diagnostics, unsigned threads) {
  NATJOIN_ASSERT(streamedTable_ == kQuery);
  streamedTable_ = tables_.size();
  Table& table = tables_.emplace_back();
  table.name = uniqueName(name);
  table.streamed = true;
  table.offset = size_;
  pieces_.emplace_back("\n");
  table.bodyBegin = table.bodyEnd = ++size_;
  table.read = stream.start(dialect, TableWarnings{diagnostics, table.name, table.offset},
                            kStreamed, threads);
  table.read.rows = 0;  // not known before they stream
  table.read.lineJumps.clear();
  keepNames(table);
}

void TableSet::keepNames(Table& table) {
  std::size_t bytes = 0;
  for (const std::string& n : table.read.names) bytes += n.size();
  table.namesText.reserve(bytes);  // no move from here on: the views point into it
  for (const std::string& n : table.read.names) table.namesText += n;
  table.names.reserve(table.read.names.size());
  for (std::size_t at = 0; const std::string& n : table.read.names) {
    table.names.push_back(std::string_view(table.namesText).substr(at, n.size()));
    at += n.size();
  }
  std::vector<std::string>().swap(table.read.names);
}

std::string TableSet::uniqueName(std::string_view name) {
  std::string unique(name);
  if (taken_.insert(unique).second) return unique;
  // Names are only ever added, so a suffix found taken stays taken: the search
  // for this name goes on where the last one stopped, and every suffix is tried once.
  std::size_t& n = nextSuffix_.try_emplace(unique, 2).first->second;
  do {
    unique = std::string(name) + "_" + std::to_string(n++);
  } while (!taken_.insert(unique).second);
  return unique;
}

const Input& TableSet::input(unsigned threads) {
  // The pieces are put together once, side by side, in memory not cleared first.
  text_.reset(new char[size_ + 1]);
  std::vector<std::size_t> at(pieces_.size());
  for (std::size_t k = 0, end = 0; k < pieces_.size(); ++k) {
    at[k] = end;
    end += pieces_[k].size();
  }
  parallelFor(pieces_.size(), threads, [&](std::size_t k, unsigned) {
    if (!pieces_[k].empty()) std::memcpy(text_.get() + at[k], pieces_[k].data(), pieces_[k].size());
    std::string().swap(pieces_[k]);
  });
  pieces_.clear();
  input_ = Input();
  input_.queryOffset = 0;
  input_.bare = BareCells::kReadBack;
  for (Table& t : tables_) {
    TableText entry;
    entry.name = t.name;
    entry.names = t.names;
    entry.columns = t.names.size();
    entry.body = text().substr(t.bodyBegin, t.bodyEnd - t.bodyBegin);
    entry.offset = t.offset;
    entry.rows = t.read.rows;
    input_.byName.emplace(entry.name, input_.tables.size());
    input_.tables.push_back(entry);
    input_.queryNames.push_back(entry.name);
  }
  return input_;
}

std::vector<TableSet::Place> TableSet::places(const std::vector<std::size_t>& offsets) const {
  std::vector<Place> out;
  out.reserve(offsets.size());
  std::size_t t = 0;
  std::size_t at = 0, row = 0;  // a row start in text_, and its row in table t
  for (std::size_t offset : offsets) {
    if (offset >= kStreamed) {  // settled by the stream: its line
      NATJOIN_ASSERT(streamedTable_ != kQuery && offset - kStreamed < kStreamed);
      out.push_back(Place{streamedTable_, offset - kStreamed});
      continue;
    }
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
    const char* const base = text_.get();
    for (const char *p = base + at, *to = base + std::min(offset, size_);
         p < to && (p = static_cast<const char*>(std::memchr(p, '\n', to - p)));) {
      ++p;
      at = p - base;
      ++row;
    }
    out.push_back(Place{t, table.read.lineOf(row)});
  }
  return out;
}

}  // namespace natjoin::format
