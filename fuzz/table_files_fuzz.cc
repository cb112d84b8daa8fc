// Arbitrary bytes as table files (CSV or TSV), joined in memory and written in
// every result format. Besides surviving every input, natjoin must keep these:
//  - every format's output, and the warnings of reading and joining, are the
//    same on one thread and on several, the files read in stretches of any
//    size, the first one read whole or streamed in blocks of any size;
//  - a CSV or TSV result, read back as the one table of a join and written in
//    that format again, gives the same bytes: the writers' quoting and escapes
//    lose no cell, and the readers take back what the writers wrote;
//  - every JSON Lines line is one object (it opens with "{" and ends with "}");
//  - the delimiter found for each file is one looked for, ',' when none is found.
// The first byte picks the reading (CSV with ',' or ';', or TSV); the tables
// are the rest, cut at NUL bytes (at most three).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "format/delimiter_guess.h"
#include "format/result_formats.h"
#include "format/table_set.h"
#include "format/table_stream.h"
#include "memory_bytes.h"
#include "natjoin.h"

namespace {

namespace fmt = natjoin::format;

[[noreturn]] void broken(const char* property) {
  std::fprintf(stderr, "table_files_fuzz: property broken: %s\n", property);
  std::abort();
}

using Out = fmt::ResultKind;

std::unique_ptr<natjoin::ResultFormat> formatFor(Out out, char delimiter) {
  fmt::ResultOptions o;
  o.cells = fmt::CellSpelling::kEscaped;
  o.delimiter = delimiter;
  return fmt::resultFormat(out, o);
}

// The join of `files` read as `dialect` (on `threads` threads, in stretches
// of `stretchBytes`), written as `out` on `threads` threads, then the places
// and kinds of the warnings reading and joining gave. With `block`, the first
// file streams through the join in blocks of about that many bytes, read or
// `mapped`.
std::string joined(const std::vector<std::string_view>& files, const fmt::Dialect& dialect, Out out,
                   unsigned threads, std::size_t stretchBytes = fmt::kStretchBytes,
                   std::size_t block = 0, bool mapped = false) {
  fmt::TableSet tables;
  natjoin::Diagnostics diagnostics;
  natjoin::testing::MemoryBytes bytes(files[0], block ? block : files[0].size() + 1, mapped);
  std::optional<fmt::TableStream> stream;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i == 0 && block) {
      stream.emplace(bytes, block, stretchBytes);
      tables.addStream("t0", *stream, dialect, &diagnostics, threads);
    } else {
      tables.add("t" + std::to_string(i), files[i], dialect, &diagnostics, threads, stretchBytes);
    }
  }
  const natjoin::Input& input = tables.input(threads);
  const auto format = formatFor(out, dialect.delimiter);
  natjoin::Options options{.threads = threads, .splitEverything = true};
  options.format = format.get();
  natjoin::Report report;
  std::ostringstream stream_out;
  natjoin::join(tables.text(), input, stream_out, options, &report, stream ? &*stream : nullptr);
  if (stream) diagnostics.merge(stream->takeWarnings());
  diagnostics.merge(std::move(report.diagnostics));
  stream_out << '\0';
  const std::vector<natjoin::Notice> notices = diagnostics.notices();
  std::vector<std::size_t> offsets;
  for (const natjoin::Notice& n : notices) offsets.push_back(n.offset);
  const std::vector<fmt::TableSet::Place> places = tables.places(offsets);
  std::vector<std::string> said;
  for (std::size_t k = 0; k < notices.size(); ++k)
    said.push_back(std::to_string(places[k].table) + ':' + std::to_string(places[k].line) + ':' +
                   std::to_string(notices[k].parts.index()));
  std::sort(said.begin(), said.end());
  for (const std::string& w : said) stream_out << w << ' ';
  stream_out << diagnostics.total();
  return std::move(stream_out).str();
}

// A result's rows multiply; inputs whose result could be large by right are skipped.
bool smallEnough(const std::vector<std::string_view>& files) {
  std::size_t rows = 1;
  for (std::string_view f : files) {
    std::size_t lines = 1;
    for (char c : f) lines += c == '\n';
    if (rows > 20000 / lines) return false;
    rows *= lines;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fmt::Dialect dialect;
  switch (data[0] % 3) {
    case 0:
      break;
    case 1:
      dialect.delimiter = ';';
      break;
    case 2:
      dialect.format = fmt::TableFormat::kTsv;
      dialect.delimiter = '\t';
      break;
  }
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> files;
  while (files.size() < 2) {
    const std::size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    files.push_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  files.push_back(rest);
  if (!smallEnough(files)) return -1;
  for (std::string_view f : files) {
    const fmt::DelimiterGuess guess = fmt::guessDelimiter(f);
    if (std::string_view(fmt::kGuessedDelimiters, 4).find(guess.delimiter) ==
            std::string_view::npos ||
        (!guess.found && guess.delimiter != ','))
      broken("the delimiter found is one looked for, ',' when none is");
  }

  for (Out out : {Out::kCsv, Out::kTsv, Out::kJsonLines, Out::kNatjoin}) {
    const std::string read = joined(files, dialect, out, 1);
    // Stretches of a few bytes, so that records and quoted line breaks meet the cuts.
    const std::size_t tiny = 1 + (data[0] / 3) % 7;
    if (joined(files, dialect, out, 3) != read || joined(files, dialect, out, 4, tiny) != read)
      broken("the output and the warnings are the same on 1 and more threads, any stretches");
    // Blocks of a few bytes more than a stretch: each cut at a line, parsed in
    // stretches, from bytes read or mapped; on three threads for one format
    // only, since every block is a parallel step of its own.
    if (joined(files, dialect, out, 1, tiny, 8 + tiny) != read ||
        joined(files, dialect, out, 1, tiny, 5 + tiny, true) != read ||
        (out == Out::kCsv && (joined(files, dialect, out, 3, tiny, 16 + 3 * tiny) != read ||
                              joined(files, dialect, out, 3, tiny, 9 + 2 * tiny, true) != read)))
      broken("a first table streamed in blocks of any size joins and warns as one read whole");
    const std::string one = read.substr(0, read.rfind('\0'));
    if (out == Out::kJsonLines) {
      std::string_view lines = one;
      while (!lines.empty()) {
        const std::string_view line = lines.substr(0, lines.find('\n'));
        lines.remove_prefix(std::min(lines.size(), line.size() + 1));
        if (line.size() < 2 || line.front() != '{' || line.back() != '}')
          broken("every JSON Lines line is one object");
      }
    }
    if (out != Out::kCsv && out != Out::kTsv) continue;
    // Rows of no cells, or a result of no columns, write empty lines, which
    // readers skip: those results do not read back, by right.
    if (one.empty() || one.front() == '\n' || one.find("\n\n") != std::string::npos) continue;
    fmt::Dialect back;
    back.format = out == Out::kTsv ? fmt::TableFormat::kTsv : fmt::TableFormat::kCsv;
    back.delimiter = out == Out::kTsv ? '\t' : dialect.delimiter;
    const std::string again = joined({one}, back, out, 1);
    if (again.substr(0, again.rfind('\0')) != one) broken("a result reads back as its own cells");
  }
  return 0;
}
