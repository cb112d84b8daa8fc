#include "io/command.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "format/table_shape.h"
#include "io/compressed.h"
#include "io/files.h"
#include "io/output_file.h"
#include "io/progress.h"
#include "io/report.h"
#include "io/shown.h"
#include "io/table_command.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

int fail(std::string_view what, std::string_view reason) {
  std::cerr << msg::kProgram << ": " << shownPath(what) << ": " << reason << '\n';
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

}  // namespace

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

namespace {

// The warning for the arguments after OUTPUT, or empty when there are none.
std::string ignoredArguments(const Arguments& arguments) {
  const std::size_t n = arguments.paths.size() - 2;
  if (n == 0) return {};
  const std::string first = shown(arguments.paths[2]);
  return warningLine(n == 1 ? fill(msg::kIgnoredArgument, {first})
                            : fill(msg::kIgnoredArguments, {std::to_string(n), first}));
}

// A path as a shell word, its bytes escaped as messages show them: bare when
// it holds nothing a shell acts on, else between single quotes.
std::string shellWord(std::string_view path) {
  const std::string word = shownPath(path);
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./+,:=@%-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string_view::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command that joins every path given, and -o's, as table files split by `delimiter`.
std::string tableCommand(const Arguments& arguments, char delimiter) {
  std::string command = msg::kProgram;  // its words already shown safe
  if (delimiter == '\t') {
    command += " --tsv";
  } else {
    command += " --csv";
    if (delimiter != ',') command += " -d " + shellWord(std::string(1, delimiter));
  }
  if (arguments.outputGiven) command += " -o " + shellWord(arguments.output);
  // The paths as given: -o's stands second among them.
  std::vector<std::string_view> tables(arguments.paths.begin(), arguments.paths.end());
  if (arguments.outputGiven) tables.erase(tables.begin() + 1);
  bool dashed = false;  // a path that would pass for an option
  for (std::string_view path : tables) dashed |= path.size() > 1 && path[0] == '-';
  if (dashed) command += " --";
  for (std::string_view path : tables) command += " " + shellWord(path);
  return command;
}

}  // namespace

int reportEnd(const WriteResult& result, std::string_view inputPath, std::string_view outputPath) {
  switch (result.end) {
    case WriteResult::End::kWritten:
      break;
    case WriteResult::End::kFailed:
      if (result.error == EPIPE && pipeSignalEnds) {
        std::cerr.flush();
        endBySignal(SIGPIPE);
      }
      return fail(outputPath, std::strerror(result.error));
    case WriteResult::End::kInputShrank:
      return fail(inputPath, msg::kInputShrank);
    case WriteResult::End::kSignal:
      std::cerr.flush();
      endBySignal(result.error);
    case WriteResult::End::kThrown:
      std::rethrow_exception(result.thrown);
  }
  return 0;
}

int runFiles(const Arguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const std::string& inputPath = arguments.paths[0];
  const std::string& outputPath = arguments.paths[1];
  const std::unique_ptr<ResultFormat> format =
      chooseResult(arguments, format::CellSpelling::kAsRead);
  Options options = arguments.options;
  options.format = format.get();
  // A result in a format of its own is written alone, as -r writes it.
  if (options.format) options.resultOnly = true;
  const std::string ignored = ignoredArguments(arguments);
  if (!arguments.quiet) std::cerr << ignored;
  onInputLost(std::string(msg::kProgram) + ": " + shownPath(inputPath) + ": " + msg::kInputShrank +
              "\n");
  if (std::string why = cannotWrite(outputCompression(outputPath)); !why.empty())
    return fail(outputPath, why);
  Text text;
  // The input is read whole before the output is opened, so the two may be one file.
  if (int error = readFile(inputPath, text)) return fail(inputPath, std::strerror(error));
  // A compressed INPUT is read as what it holds, and copied so into OUTPUT.
  if (const Compression compression = compressionOf(text); compression != Compression::kNone) {
    std::string plain;
    if (std::string why = decompress(text, compression, plain); !why.empty())
      return fail(inputPath, why);
    if (text.shrank()) return fail(inputPath, msg::kInputShrank);
    text.replaceWith(plain);
  }
  if (std::string why = unreadableText(text); !why.empty()) return fail(inputPath, why);
  // A table file as INPUT, with --csv left out, would only be copied over
  // OUTPUT: a file lost to a slip. Nothing is written; the message says what was meant.
  if (const std::optional<char> delimiter = format::tableFileDelimiter(text)) {
    std::cerr << msg::kProgram << ": " << shownPath(inputPath) << ": "
              << fill(msg::kTableFileAsInput, {*delimiter == '\t' ? msg::kTsvKind : msg::kCsvKind,
                                               tableCommand(arguments, *delimiter)})
              << '\n';
    return 2;
  }

  // A table or column the options name must be in the tables, known only now.
  if (const auto unknown = unknownName(text, options)) return unknownNameError(*unknown);

  // --strict looks for warnings before the output is opened, so a warning leaves it as it was.
  Report report;
  if (arguments.strict) {
    check(text, report, options);
    const std::size_t warnings = report.diagnostics.total() + (ignored.empty() ? 0 : 1);
    if (warnings != 0) {
      if (!arguments.quiet) std::cerr << warningLines(inputPath, text, report.diagnostics);
      return fail(inputPath, strictReason(warnings, outputPath));
    }
  }
  const bool wanted = !arguments.quiet || arguments.explain;

  // The warnings known before the join are said before the output's first
  // byte: a step that pairs every row with every row is said before the disk fills.
  bool saidEarly = false;
  const OutputSource source{&text, inputPath, !options.resultOnly};
  const WriteResult result = writeWithProgress(
      outputPath, source, arguments.progress, options, [&](std::ostream& out, const Say& say) {
        options.beforeResult = [&](Diagnostics&& early) {
          saidEarly = true;
          if (!arguments.quiet) say(warningLines(inputPath, text, early));
        };
        natjoin::run(text, out, options, wanted ? &report : nullptr);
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
        check(text, report, options);
      } catch (const std::bad_alloc&) {
      }
    }
    std::cerr << warningLines(inputPath, text, report.diagnostics);
  }
  if (result.end != End::kWritten) return reportEnd(result, inputPath, outputPath);
  if (arguments.explain) std::cerr << explainLines(text, report, seconds.count());
  return 0;
}

}  // namespace natjoin::io
