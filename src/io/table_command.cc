#include "io/table_command.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>

#include "format/delimiter_guess.h"
#include "format/table_set.h"
#include "io/command.h"
#include "io/compressed.h"
#include "io/files.h"
#include "io/output_file.h"
#include "io/progress.h"
#include "io/report.h"
#include "io/shown.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

std::unique_ptr<ResultFormat> chooseResult(const Arguments& arguments, format::CellSpelling cells) {
  using Kind = format::ResultKind;
  const Kind kind = arguments.to.value_or(arguments.mode == Arguments::Mode::kInput ? Kind::kNatjoin
                                          : arguments.tsv                           ? Kind::kTsv
                                                                                    : Kind::kCsv);
  // The engine's own rows are natjoin's spelling of cells as read.
  if (kind == Kind::kNatjoin && cells == format::CellSpelling::kAsRead) return nullptr;
  format::ResultOptions options;
  options.cells = cells;
  options.delimiter = arguments.delimiter.value_or(',');
  options.eol = arguments.crlf ? "\r\n" : "\n";
  return format::resultFormat(kind, options);
}

namespace {

// A table is named after its file: no folder, no compression's extension
// (".gz", ".zst", ".bz2", ".xz"), no extension.
std::string tableName(const std::string& path) {
  if (path == "-") return "stdin";
  std::string_view name = path;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  for (std::string_view ext : {".gz", ".zst", ".bz2", ".xz"})
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
      name.remove_suffix(ext.size());
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0)
    name = name.substr(0, dot);
  return std::string(name);
}

// How the fields of a table file holding `file` are split: TSV's tab, -d's
// delimiter, or else the one its first records show; `split` says which.
format::Dialect dialectOf(const Arguments& arguments, std::string_view file, FileSplit& split) {
  format::Dialect dialect;
  if (arguments.tsv) {
    dialect.format = format::TableFormat::kTsv;
    dialect.delimiter = '\t';
    split.how = FileSplit::How::kTsv;
  } else if (arguments.delimiter) {
    dialect.delimiter = *arguments.delimiter;
    split.how = FileSplit::How::kGiven;
  } else {
    const format::DelimiterGuess guess = format::guessDelimiter(file);
    dialect.delimiter = guess.delimiter;
    split.how = guess.found ? FileSplit::How::kFound : FileSplit::How::kNoneFound;
  }
  split.delimiter = dialect.delimiter;
  return dialect;
}

// A table file as messages name it, before fail() or shownPath() escapes it.
std::string fileName(const std::string& path) {
  return path == "-" ? std::string(msg::kStdin) : path;
}

}  // namespace

int runTables(const Arguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const bool wanted = !arguments.quiet || arguments.strict;

  // Every table is read whole, into memory of its own, before the output is
  // opened: it may be one of them. What the files hold wrong is kept apart
  // from what the join finds, which a run cut short finds again.
  const std::string outputPath = arguments.outputGiven ? arguments.output : "-";
  if (std::string why = cannotWrite(outputCompression(outputPath)); !why.empty())
    return fail(outputPath, why);
  Diagnostics fileWarnings;
  format::TableSet tables;
  std::vector<FileSplit> splits;  // for --explain
  const unsigned threads = usableThreads(arguments.options.threads);
  for (const std::string& path : arguments.paths) {
    onInputLost(std::string(msg::kProgram) + ": " + shownPath(fileName(path)) + ": " +
                msg::kInputShrank + "\n");
    Text file;
    if (int error = readFile(path, file)) return fail(fileName(path), std::strerror(error));
    const std::string_view bytes = file;
    const Compression compression = compressionOf(bytes);
    Diagnostics* warnings = wanted ? &fileWarnings : nullptr;
    std::string plain;
    if (compression != Compression::kNone) {
      if (std::string why = decompress(bytes, compression, plain); !why.empty())
        return fail(fileName(path), why);
    }
    const std::string_view table = compression == Compression::kNone ? bytes : plain;
    if (std::string why = unreadableText(table); !why.empty()) return fail(fileName(path), why);
    const format::Dialect dialect = dialectOf(arguments, table, splits.emplace_back());
    tables.add(tableName(path), table, dialect, warnings, threads);
    splits.back().table = tables.name(tables.size() - 1);
    if (file.shrank()) return fail(fileName(path), msg::kInputShrank);
  }
  const Input& input = tables.input(threads);
  const Locate locate = [&](const std::vector<std::size_t>& offsets) {
    std::vector<Place> places;
    for (const format::TableSet::Place& p : tables.places(offsets)) {
      if (p.table == format::TableSet::kQuery) {
        places.push_back(Place{});
      } else {
        places.push_back(Place{
            shownPath(fileName(arguments.paths[p.table])) + ":" + std::to_string(p.line), p.line});
      }
    }
    return places;
  };
  const std::string& firstPath = arguments.paths.front();
  // A table or column the options name must be in the tables, known only now.
  if (const auto unknown = unknownName(input, arguments.options)) return unknownNameError(*unknown);

  Report report;
  if (arguments.strict) {
    checkJoin(tables.text(), input, report, arguments.options);
    report.diagnostics.merge(std::move(fileWarnings));
    const std::size_t warnings = report.diagnostics.total();
    if (warnings != 0) {
      if (!arguments.quiet) std::cerr << warningLines(locate, report.diagnostics);
      return fail(fileName(firstPath), strictReason(warnings, outputPath));
    }
  }

  const std::unique_ptr<ResultFormat> format =
      chooseResult(arguments, format::CellSpelling::kEscaped);
  Options options = arguments.options;
  options.format = format.get();
  // The files' warnings and those known before the join, before the result.
  bool saidEarly = false;
  const WriteResult result = writeWithProgress(
      outputPath, OutputSource{}, arguments.progress, options,
      [&](std::ostream& out, const Say& say) {
        options.beforeResult = [&](Diagnostics&& early) {
          saidEarly = true;
          early.merge(std::move(fileWarnings));
          if (!arguments.quiet) say(warningLines(locate, early));
        };
        join(tables.text(), input, out, options, wanted || arguments.explain ? &report : nullptr);
      });
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // Said on every way out, before the error; a run cut short finds the join's
  // warnings in a pass of their own, less those said before the result (the
  // files' among them).
  if (!arguments.quiet) {
    if (result.end != WriteResult::End::kWritten) {
      report = Report();
      options.beforeResult = nullptr;
      if (saidEarly) options.beforeResult = [](Diagnostics&&) {};
      try {
        checkJoin(tables.text(), input, report, options);
      } catch (const std::bad_alloc&) {
      }
    }
    report.diagnostics.merge(std::move(fileWarnings));
    std::cerr << warningLines(locate, report.diagnostics);
  }
  if (result.end != WriteResult::End::kWritten)
    return reportEnd(result, fileName(firstPath), outputPath);
  if (arguments.explain)
    std::cerr << explainSplitLines(splits)
              << explainLines(input.queryNames, report, seconds.count());
  return 0;
}

}  // namespace natjoin::io
