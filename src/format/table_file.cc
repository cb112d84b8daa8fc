#include "format/table_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "debug_assert.h"
#include "format/csv_table.h"
#include "format/record_builder.h"
#include "format/tsv_table.h"
#include "format/utf8.h"
#include "input/scanner.h"
#include "parallel/parallel_for.h"

namespace natjoin::format {

namespace {

// One stretch of the file: its rows and what else its records gave.
struct Stretch {
  std::size_t from = 0, until = 0;  // its bytes, cut at line starts
  std::size_t line = 1;             // the file's line at `from`
  std::size_t stop = 0;             // where its last record ended
  std::string rows;
  std::unique_ptr<detail::RecordBuilder> builder;
};

void parse(std::string_view file, const Dialect& dialect, std::size_t badUtf8,
           std::string_view name, bool opensFile, bool keepsFile, Stretch& s) {
  s.rows.clear();
  // Rows take about the stretch's bytes: room for them at once, not by
  // doubling (pages of it that no row is written to are never touched).
  s.rows.reserve((s.until - s.from) + (s.until - s.from) / 8 + 64);
  // The first byte that is not UTF-8 is said by the stretch whose record holds
  // it: none that begins after it.
  const std::size_t bad = badUtf8 >= s.from ? badUtf8 : ~std::size_t{0};
  s.builder = std::make_unique<detail::RecordBuilder>(s.rows, opensFile, bad, name, keepsFile);
  s.stop = dialect.format == TableFormat::kTsv
               ? detail::parseTsv(file, s.from, s.until, s.line, *s.builder)
               : detail::parseCsv(file, s.from, s.until, s.line, dialect.delimiter, *s.builder);
}

// Whether the file's first line ends, or holds, a carriage return alone: old
// Mac line ends, which CSV and TSV read as no line end at all.
bool carriageReturnLines(std::string_view file) {
  std::string_view first = file.substr(0, file.find('\n'));
  if (!first.empty() && first.back() == '\r' && first.size() < file.size()) first.remove_suffix(1);
  return first.find('\r') != std::string_view::npos;
}

}  // namespace

std::size_t readTableFile(std::string_view file, const Dialect& dialect, std::size_t at,
                          std::vector<std::string>& rows, TableRead& read,
                          const TableWarnings& warnings, unsigned threads, std::size_t stretchBytes,
                          const FilePiece& piece, std::vector<std::string>* spare,
                          std::vector<std::string_view>* kept) {
  // A UTF-8 byte-order mark before the header is no part of the first name.
  const std::size_t from =
      piece.opensFile && file.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  if (!piece.opensFile) read.headerLine = piece.line - 1;

  // Stretches are parsed side by side, each as if it began with a record. The
  // first one does; each next one did when the one before it stopped where it
  // begins, and is parsed again from there when not (a quoted line break at the cut).
  const std::size_t count = std::clamp<std::size_t>(
      file.size() / std::max<std::size_t>(stretchBytes, 1), 1, std::max(threads, 1u));
  std::vector<Stretch> stretches(count);
  for (Stretch& s : stretches) {
    if (!spare || spare->empty()) break;
    s.rows = std::move(spare->back());
    spare->pop_back();
  }
  for (std::size_t k = 0; k < count; ++k) {
    stretches[k].from = k == 0 ? from : stretches[k - 1].until;
    stretches[k].until =
        k + 1 == count
            ? file.size()
            : std::max(stretches[k].from, lineStartFrom(file, file.size() / count * (k + 1)));
  }
  // Cuts fall after line feeds, so no UTF-8 sequence spans two stretches.
  std::vector<std::size_t> feeds(count), invalid(count);
  parallelFor(count, threads, [&](std::size_t k, unsigned) {
    const std::string_view bytes =
        file.substr(stretches[k].from, stretches[k].until - stretches[k].from);
    feeds[k] = lineFeeds(bytes.data(), bytes.data() + bytes.size());
    invalid[k] = stretches[k].from + firstInvalidUtf8(bytes);
  });
  std::size_t badUtf8 = file.size();
  for (std::size_t k = count; k-- > 0;)
    if (invalid[k] < stretches[k].until && !piece.utf8Said) badUtf8 = invalid[k];
  stretches[0].line = piece.line;
  for (std::size_t k = 1; k < count; ++k) stretches[k].line = stretches[k - 1].line + feeds[k - 1];
  read.lineFeeds = stretches[count - 1].line + feeds[count - 1] - piece.line;
  parallelFor(count, threads, [&](std::size_t k, unsigned) {
    parse(file, dialect, badUtf8, warnings.name, k == 0 && piece.opensFile, kept != nullptr,
          stretches[k]);
  });
  // Walked in order, a stretch that does not begin where the records before
  // it stopped is parsed again from there; one that a record runs over whole
  // (a quoted field over many lines) holds no record, and the stop passes on.
  std::size_t stop = stretches[0].stop;
  bool headerRead = !piece.opensFile || stretches[0].builder->records() != 0;
  for (std::size_t k = 1; k < count; ++k) {
    Stretch& s = stretches[k];
    NATJOIN_ASSERT(stop >= s.from);  // a record that begins in a stretch ends in it or after
    if (stop != s.from || !headerRead) {
      const std::size_t to = std::min(stop, s.until);
      s.line += lineFeeds(file.data() + s.from, file.data() + to);
      s.from = to;
      // A file whose stretches so far held only empty lines leaves its header to this one.
      parse(file, dialect, badUtf8, warnings.name, !headerRead, kept != nullptr, s);
      s.stop = std::max(s.stop, stop);
    }
    stop = s.stop;
    headerRead = headerRead || s.builder->records() != 0;
  }

  // No string of `rows` moves from here on: views of rows written out stay put.
  if (kept) rows.reserve(rows.size() + count);
  // The stretches' rows follow one another from `at`.
  std::vector<std::size_t> base(count);
  std::size_t end = at;
  for (std::size_t k = 0; k < count; ++k) {
    base[k] = end;
    end += stretches[k].builder->bytes();
  }
  std::size_t records = 0;
  for (std::size_t k = 0; k < count; ++k) {
    detail::RecordBuilder& b = *stretches[k].builder;
    records += b.records();
    if (b.openRecordLine() != 0) read.openRecordLine = b.openRecordLine();
    read.saidInvalidUtf8 = read.saidInvalidUtf8 || b.saidUtf8();
    if (b.headerLine() != 0) {
      read.headerLine = b.headerLine();
      read.names = std::move(b.names());
    }
    for (auto [row, line] : b.lineJumps()) {
      const std::size_t at = read.rows + row;
      const auto& jumps = read.lineJumps;
      const std::size_t onward = jumps.empty() ? read.headerLine + 1 + at
                                               : jumps.back().second + (at - jumps.back().first);
      if (line != onward) read.lineJumps.emplace_back(at, line);
    }
    if (warnings.diagnostics)
      for (detail::PendingWarning& w : b.warnings()) {
        const std::size_t offset =
            w.row == detail::PendingWarning::kAtHeader ? warnings.group : base[k] + w.row;
        warnings.diagnostics->warn(warnings.group, offset, std::move(w.parts));
      }
    read.rows += b.rows();
    if (kept) {
      const std::vector<detail::RowRun>& runs = b.runs();  // read before the rows move
      // Kept even when empty, so that its memory serves the next stretches.
      rows.push_back(std::move(stretches[k].rows));
      const char* const written = rows.back().data();
      for (const detail::RowRun& run : runs)
        kept->emplace_back(run.file ? run.file : written + run.owned, run.size);
    } else {
      rows.push_back(std::move(stretches[k].rows));
    }
  }
  if (!piece.opensFile) return end - at;
  if (records == 0 && warnings.diagnostics)
    warnings.diagnostics->warn(warnings.group, warnings.group,
                               notice::EmptyFile{noticeText(warnings.name)});
  if (warnings.diagnostics && carriageReturnLines(file))
    warnings.diagnostics->warn(warnings.group, warnings.group,
                               notice::CarriageReturnLines{noticeText(warnings.name)});
  return end - at;
}

}  // namespace natjoin::format
