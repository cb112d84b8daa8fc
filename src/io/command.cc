#include "io/command.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <ostream>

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

std::string outputName(const std::string& outputPath) {
  return outputPath == "-" ? std::string(msg::kStdout) : shownPath(outputPath);
}

std::string strictReason(std::size_t warnings, const std::string& outputPath) {
  const std::string count = warnings == 1 ? std::string(msg::kOneWarning)
                                          : fill(msg::kWarnings, {std::to_string(warnings)});
  return fill(msg::kStrict, {count, outputName(outputPath)});
}

WriteResult writeWithProgress(const std::string& path, const OutputSource& source,
                              ProgressMode mode, Options& options,
                              const std::function<void(std::ostream&)>& write) {
  Progress progress;
  if (ProgressMeter::wanted(mode)) options.progress = &progress;
  ProgressMeter meter(progress, mode);
  const WriteResult result = writeOutput(path, source, options.threads, write);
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

}  // namespace

int reportEnd(const WriteResult& result, std::string_view inputPath, std::string_view outputPath) {
  switch (result.end) {
    case WriteResult::End::kWritten:
      break;
    case WriteResult::End::kFailed:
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

  const OutputSource source{&text, inputPath, !options.resultOnly};
  const WriteResult result = writeWithProgress(
      outputPath, source, arguments.progress, options,
      [&](std::ostream& out) { natjoin::run(text, out, options, wanted ? &report : nullptr); });
  using End = WriteResult::End;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // What the run found is said on every way out, before the error: a step that
  // pairs every row with every row may be why the disk filled. A run cut short
  // has not gathered all of it yet: the warnings then come from a pass of their own.
  // An input that shrank gives none: they would be about bytes it no longer holds.
  if (!arguments.quiet && result.end != End::kInputShrank) {
    if (result.end != End::kWritten) {
      report = Report();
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
