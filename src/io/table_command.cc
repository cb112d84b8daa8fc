#include "io/table_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>

#include "format/table_set.h"
#include "io/command.h"
#include "io/compressed.h"
#include "io/files.h"
#include "io/report.h"
#include "io/shown.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

std::unique_ptr<ResultFormat> chooseResult(const Arguments& arguments, format::CellSpelling cells) {
  using To = Arguments::To;
  format::ResultOptions options;
  options.cells = cells;
  options.delimiter = arguments.delimiter;
  options.eol = arguments.crlf ? "\r\n" : "\n";
  To to = arguments.to;
  if (to == To::kDefault)
    to = arguments.mode == Arguments::Mode::kInput ? To::kNatjoin
         : arguments.tsv                           ? To::kTsv
                                                   : To::kCsv;
  // The engine's own rows are natjoin's spelling of cells as read.
  if ((to == To::kNatjoin || to == To::kDefault) && cells == format::CellSpelling::kAsRead)
    return nullptr;
  const format::ResultKind kind = to == To::kCsv         ? format::ResultKind::kCsv
                                  : to == To::kTsv       ? format::ResultKind::kTsv
                                  : to == To::kJsonLines ? format::ResultKind::kJsonLines
                                                         : format::ResultKind::kNatjoin;
  return format::resultFormat(kind, options);
}

namespace {

// A table is named after its file: no folder, no ".gz" or ".zst", no extension.
std::string tableName(const std::string& path) {
  if (path == "-") return "stdin";
  std::string_view name = path;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  for (std::string_view ext : {".gz", ".zst"})
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
      name.remove_suffix(ext.size());
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0)
    name = name.substr(0, dot);
  return std::string(name);
}

std::string shownFile(const std::string& path) {
  return path == "-" ? std::string(msg::kStdin) : shownPath(path);
}

}  // namespace

int runTables(const Arguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const bool wanted = !arguments.quiet || arguments.strict;
  format::Dialect dialect;
  dialect.format = arguments.tsv ? format::TableFormat::kTsv : format::TableFormat::kCsv;
  dialect.delimiter = arguments.tsv ? '\t' : arguments.delimiter;

  // Every table is read whole before the output is opened: it may be one of them.
  Report report;
  format::TableSet tables;
  const unsigned threads = usableThreads(arguments.options.threads);
  for (const std::string& path : arguments.paths) {
    Text file;
    if (int error = readFile(path, file)) return fail(shownFile(path), std::strerror(error));
    const std::string_view bytes = file;
    const Compression compression = compressionOf(bytes);
    if (compression == Compression::kNone) {
      tables.add(tableName(path), bytes, dialect, wanted ? &report.diagnostics : nullptr, threads);
      continue;
    }
    std::string plain;
    if (std::string why = decompress(bytes, compression, plain); !why.empty())
      return fail(shownFile(path), why);
    tables.add(tableName(path), plain, dialect, wanted ? &report.diagnostics : nullptr, threads);
  }
  const Input& input = tables.input(threads);
  const Locate locate = [&](const std::vector<std::size_t>& offsets) {
    std::vector<Place> places;
    for (const format::TableSet::Place& p : tables.places(offsets)) {
      if (p.table == format::TableSet::kQuery) {
        places.push_back(Place{});
      } else {
        places.push_back(
            Place{shownFile(arguments.paths[p.table]) + ":" + std::to_string(p.line), p.line});
      }
    }
    return places;
  };

  const std::string outputPath = arguments.outputGiven ? arguments.output : "-";
  const std::string outputName =
      outputPath == "-" ? std::string(msg::kStdout) : shownPath(outputPath);
  if (arguments.strict) {
    checkJoin(tables.text(), input, report);
    const std::size_t warnings = report.diagnostics.total();
    if (warnings != 0) {
      if (!arguments.quiet) std::cerr << warningLines(locate, report.diagnostics);
      const std::string count = warnings == 1 ? std::string(msg::kOneWarning)
                                              : fill(msg::kWarnings, {std::to_string(warnings)});
      return fail(shownFile(arguments.paths.front()), fill(msg::kStrict, {count, outputName}));
    }
  }

  const std::unique_ptr<ResultFormat> result =
      chooseResult(arguments, format::CellSpelling::kEscaped);
  Options options = arguments.options;
  options.format = result.get();
  const bool toStdout = outputPath == "-";
  const int fd = toStdout
                     ? STDOUT_FILENO
                     : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(outputPath, std::strerror(errno));
  FdBuf buf(fd);
  std::ostream out(&buf);
  out.exceptions(std::ios::badbit | std::ios::failbit);
  int error = 0;
  try {
    join(tables.text(), input, out, options, wanted || arguments.explain ? &report : nullptr);
  } catch (const std::ios_base::failure&) {
    error = buf.error() ? buf.error() : EIO;
  }
  if (!toStdout && ::close(fd) != 0 && error == 0) error = errno;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (!arguments.quiet) std::cerr << warningLines(locate, report.diagnostics);
  if (error) return fail(outputPath, std::strerror(error));
  if (arguments.explain) std::cerr << explainLines(input.queryNames, report, seconds.count());
  return 0;
}

}  // namespace natjoin::io
