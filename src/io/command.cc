#include "io/command.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "io/compressed.h"
#include "io/progress.h"
#include "io/report.h"
#include "io/shown.h"
#include "io/spool.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

namespace {

// "natjoin: WHAT: REASON" and its line break, WHAT escaped.
std::string failLine(std::string_view what, std::string_view reason) {
  return std::string(msg::kProgram) + ": " + shownPath(what) + ": " + std::string(reason) + "\n";
}

}  // namespace

int fail(std::string_view what, std::string_view reason) {
  std::cerr << failLine(what, reason);
  return 1;
}

int fail(const Error& error) {
  std::cerr << error.message() << '\n';
  return 1;
}

int unknownNameError(const UnknownName& unknown) {
  std::string text;
  switch (unknown.kind) {
    case UnknownName::Kind::kRenameTable:
      text = fill(msg::kRenameNoTable, {shown(unknown.rename), shown(unknown.table)});
      break;
    case UnknownName::Kind::kRenameColumn:
      text = fill(msg::kRenameNoColumn,
                  {shown(unknown.rename), shown(unknown.table), shown(unknown.column)});
      break;
    case UnknownName::Kind::kSelectColumn:
      text = fill(msg::kSelectNoColumn, {shown(unknown.column)});
      break;
  }
  if (!unknown.near.empty()) text += fill(msg::kDidYouMean, {shown(unknown.near)});
  std::cerr << msg::kProgram << ": " << text << '\n' << msg::kTryHelp;
  return 2;
}

std::string outputName(const std::string& outputPath) {
  return outputPath == "-" ? std::string(msg::kStdout) : shownPath(outputPath);
}

std::string strictReason(std::size_t warnings, const std::string& outputPath) {
  const std::string count = warnings == 1 ? std::string(msg::kOneWarning)
                                          : fill(msg::kWarnings, {std::to_string(warnings)});
  return fill(msg::kStrict, {count, outputName(outputPath)});
}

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

void blameIfLost(std::string_view name) { onInputLost(failLine(name, msg::kInputShrank)); }

Error readWholeFile(const std::string& path, std::string_view name, Text& text, Mapping mapping) {
  const std::string named(name);
  blameIfLost(name);
  if (Error error = readFile(path, text, mapping)) return std::move(error).about(named);
  if (const Compression compression = compressionOf(text); compression != Compression::kNone) {
    try {
      Spool plain(Spool::inMemoryFor(mapping));
      // The compressed pages are given back as they are decoded: neither is held whole.
      const auto decoded = [&](std::string_view part) { text.giveBack(part); };
      if (Error error = decompress(text, compression, plain, decoded))
        return std::move(error).about(named);
      if (text.shrank()) return Error(Error::Kind::kShrank, 0, named);
      if (Error error = plain.into(text)) return std::move(error).about(named);
    } catch (const std::bad_alloc&) {
      return Error(Error::Kind::kOutOfMemory, 0, named);
    }
  }
  if (Error error = unreadableText(text)) return std::move(error).about(named);
  return {};
}

int readWhole(const std::string& path, std::string_view name, Text& text, Mapping mapping) {
  const Error error = readWholeFile(path, name, text, mapping);
  return error ? fail(error) : 0;
}

namespace {

// Whether a write to a closed pipe is to end natjoin by SIGPIPE, as it would
// have without natjoin's catching EPIPE first.
bool pipeSignalEnds = false;

// Has a write to a closed pipe fail with EPIPE, unless natjoin's caller
// ignores SIGPIPE already (EPIPE then too).
void catchClosedPipe() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  struct sigaction before;
  if (::sigaction(SIGPIPE, nullptr, &before) != 0 || before.sa_handler != SIG_DFL) return;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pipeSignalEnds = ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

// Says lines on standard error while the output is written.
using Say = std::function<void(std::string_view)>;

// writeOutput() with the progress meter of `mode` drawn while `write` runs,
// counting through `options` (which `write` is to run with); `write` says its
// lines through the Say it is given, which keeps them clear of the meter's. The
// meter is gone when it returns, so that no message after it tears its line.
// From then on a write to a closed pipe fails with EPIPE rather than end
// natjoin at once, so that the warnings are said first (see reportEnd).
WriteResult writeWithProgress(const std::string& path, const OutputSource& source,
                              ProgressMode mode, Options& options,
                              const std::function<void(std::ostream&, const Say&)>& write) {
  catchClosedPipe();
  Progress progress;
  if (ProgressMeter::wanted(mode)) options.progress = &progress;
  ProgressMeter meter(progress, mode);
  const Say say = [&](std::string_view lines) {
    if (!lines.empty()) meter.say(lines);
  };
  const WriteResult result =
      writeOutput(path, source, options.threads, [&](std::ostream& out) { write(out, say); });
  meter.stop();  // before any message: nothing tears its line
  options.progress = nullptr;
  return result;
}

// The warning for the arguments after OUTPUT, or empty when there are none.
std::string ignoredArguments(const Arguments& arguments) {
  const std::size_t n = arguments.ignored.size();
  if (n == 0) return {};
  const std::string first = shown(arguments.ignored[0]);
  return warningLine(n == 1 ? fill(msg::kIgnoredArgument, {first})
                            : fill(msg::kIgnoredArguments, {std::to_string(n), first}));
}

}  // namespace

int reportEnd(const WriteResult& result, std::string_view inputPath, std::string_view outputPath) {
  switch (result.end) {
    case WriteResult::End::kWritten:
      break;
    case WriteResult::End::kFailed:
      if (result.error.errnum() == EPIPE && pipeSignalEnds) {
        std::cerr.flush();
        endBySignal(SIGPIPE);
      }
      return fail(result.error.path().empty() ? result.error.about(std::string(outputPath))
                                              : result.error);
    case WriteResult::End::kInputShrank:
      return fail(inputPath, msg::kInputShrank);
    case WriteResult::End::kSignal:
      std::cerr.flush();
      endBySignal(result.signal);
    case WriteResult::End::kThrown:
      std::rethrow_exception(result.thrown);
  }
  return 0;
}

int runCommand(const Arguments& arguments, RunSource& source) {
  const auto start = std::chrono::steady_clock::now();
  const std::string& outputPath = arguments.output;
  const std::string ignored = ignoredArguments(arguments);
  if (!arguments.quiet) std::cerr << ignored;
  if (const Error error = cannotWrite(outputCompression(outputPath)))
    return fail(error.about(outputPath));
  // Everything is read before the output is opened, so OUTPUT may be a file
  // read. The warnings of reading are kept for --strict even with -q.
  if (const int status = source.read(!arguments.quiet || arguments.strict)) return status;

  const std::unique_ptr<ResultFormat> format = chooseResult(arguments, source.cells());
  Options options = arguments.options;
  options.format = format.get();

  // A table or column the options name must be in the tables, known only now.
  if (const auto unknown = source.unknownName(options)) return unknownNameError(*unknown);

  // --strict looks for warnings before the output is opened, so a warning leaves it as it was.
  Report report;
  if (arguments.strict) {
    source.check(report, options);
    source.takeReadWarnings(report.diagnostics);
    const std::size_t warnings = report.diagnostics.total() + (ignored.empty() ? 0 : 1);
    if (warnings != 0) {
      if (!arguments.quiet) std::cerr << source.warningLines(report.diagnostics);
      return fail(source.blamed(), strictReason(warnings, outputPath));
    }
  }
  // The join gathers a report for the warnings said and for --explain.
  const bool wanted = !arguments.quiet || arguments.explain;

  // The warnings known before the join (those of reading among them) are said
  // before the output's first byte: a step that pairs every row with every row
  // is said before the disk fills.
  bool saidEarly = false;
  const WriteResult result =
      writeWithProgress(outputPath, source.output(options, outputPath), arguments.progress, options,
                        [&](std::ostream& out, const Say& say) {
                          options.beforeResult = [&](Diagnostics&& early) {
                            saidEarly = true;
                            source.takeReadWarnings(early);
                            if (!arguments.quiet) say(source.warningLines(early));
                          };
                          source.join(out, options, wanted ? &report : nullptr);
                        });
  using End = WriteResult::End;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // What the run found is said on every way out, before the error. A run cut
  // short has not gathered all of it yet: the warnings then come from a pass of
  // their own, less those said before the result. An input that shrank gives
  // none: they would be about bytes it no longer holds.
  if (!arguments.quiet && result.end != End::kInputShrank) {
    if (result.end != End::kWritten) {
      report = Report();
      options.beforeResult = nullptr;
      if (saidEarly) options.beforeResult = [](Diagnostics&&) {};
      try {
        source.check(report, options);
      } catch (const std::bad_alloc&) {
      }
    }
    source.takeReadWarnings(report.diagnostics);
    std::cerr << source.warningLines(report.diagnostics);
  }
  if (result.end != End::kWritten) return reportEnd(result, source.blamed(), outputPath);
  if (arguments.explain) std::cerr << source.explainLines(report, seconds.count());
  return 0;
}

}  // namespace natjoin::io
