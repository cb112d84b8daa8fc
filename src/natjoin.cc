#include "natjoin.h"

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

#include "input/reader.h"
#include "join/evaluate.h"
#include "parallel/chunk_plan.h"
#include "table/writer.h"

namespace natjoin {

namespace {

// Whether the query line, the first that is not blank, ends with CR LF: the
// lines natjoin adds then end so too.
bool endsWithCrLf(std::string_view input) {
  std::string_view rest = input, line;
  if (!readNextLine(rest, line)) return false;
  const std::size_t end = line.data() + line.size() - input.data();
  return end + 1 < input.size() && input[end] == '\r' && input[end + 1] == '\n';
}

}  // namespace

unsigned usableThreads(unsigned asked) {
  constexpr unsigned kMaxThreads = 256;
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(asked, 1u, std::min(4 * cpus, kMaxThreads));
}

namespace {

// Hands the warnings found so far to options.beforeResult, once.
void sayEarly(const Options& options, Report* report) {
  if (report && options.beforeResult)
    options.beforeResult(std::exchange(report->diagnostics, Diagnostics()));
}

// Every setting of a run, resolved once where it begins: the threads made
// usable, the tests' switch applied. `eol` and `blankLine` are the run's own.
JoinSettings resolve(const Options& options, std::string_view eol, bool blankLine) {
  JoinSettings settings;
  settings.threads = usableThreads(options.threads);
  settings.aloneBytes = options.splitEverything ? 0 : options.aloneBytes;
  settings.splitEverything = options.splitEverything;
  settings.eol = eol;
  settings.blankLine = blankLine;
  settings.explain = options.explain;
  settings.keepLeft = options.left || options.full;
  settings.keepRight = options.full;
  settings.format = options.format;
  settings.progress = options.progress;
  settings.spent = options.spent ? &options.spent : nullptr;
  settings.on = options.on;
  settings.renames = options.renames;
  settings.select = options.select;
  return settings;
}

// Writes the input as it stands, telling settings.spent of each stretch once written.
void copyInput(std::string_view input, Writer& writer, const JoinSettings& settings) {
  if (!settings.spent) return writer.write(input);
  const std::size_t stretch = streamBlockBytes(settings.threads);
  for (std::size_t at = 0; at < input.size(); at += stretch) {
    const std::string_view part = input.substr(at, stretch);
    writer.write(part);
    spendUpTo(settings.spent, input, part.data() + part.size());
  }
}

// The result section of the query of `parsed`, after what `writer` holds;
// `start` runs before its first byte.
void evaluateQuery(std::string_view text, const Input& parsed, Writer& writer,
                   const JoinSettings& settings, Report* report, const std::function<void()>& start,
                   RowSource* firstRows = nullptr) {
  if (parsed.queryNames.empty()) return start();
  evaluate(text, parsed, writer, settings, start, report, firstRows);
}

}  // namespace

void run(std::string_view input, std::ostream& out, const Options& options, Report* report) {
  const bool alone = options.resultOnly || options.format;
  const JoinSettings settings = resolve(options, endsWithCrLf(input) ? "\r\n" : "\n", !alone);
  Input parsed;
  processInput(input, parsed, report ? &report->diagnostics : nullptr, settings.threads,
               settings.spent);
  Writer writer(out);
  // The copy of the input waits for the warnings known before the join, so
  // that they are said before any byte of the output.
  evaluateQuery(input, parsed, writer, settings, report, [&] {
    sayEarly(options, report);
    if (alone) return;
    copyInput(input, writer, settings);
    if (!input.empty() && input.back() != '\n') writer.write(settings.eol);
  });
  writer.flush();
}

void check(std::string_view input, Report& report, const Options& options) {
  Input parsed;
  const JoinSettings settings = resolve(options, "\n", false);
  processInput(input, parsed, &report.diagnostics, settings.threads, settings.spent);
  checkJoin(input, parsed, report, options);
}

void join(std::string_view text, const Input& input, std::ostream& out, const Options& options,
          Report* report, RowSource* firstRows) {
  Writer writer(out);
  evaluateQuery(
      text, input, writer, resolve(options, "\n", false), report,
      [&] { sayEarly(options, report); }, firstRows);
  writer.flush();
}

void checkJoin(std::string_view text, const Input& input, Report& report, const Options& options) {
  auto start = [&] { sayEarly(options, &report); };
  if (input.queryNames.empty()) return start();
  checkQuery(text, input, resolve(options, "\n", false), report, start);
}

std::optional<UnknownName> unknownName(std::string_view input, const Options& options) {
  if (options.renames.empty() && options.select.empty()) return std::nullopt;
  Input parsed;
  const JoinSettings settings = resolve(options, "\n", false);
  processInput(input, parsed, nullptr, settings.threads, settings.spent);
  return unknownName(parsed, settings);
}

std::optional<UnknownName> unknownName(const Input& input, const Options& options) {
  return unknownName(input, resolve(options, "\n", false));
}

}  // namespace natjoin
