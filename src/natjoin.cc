#include "natjoin.h"

#include <algorithm>
#include <thread>

#include "input/reader.h"
#include "join/evaluate.h"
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

// The result section of the query of `parsed`, after what `writer` holds.
void evaluateQuery(std::string_view text, const Input& parsed, Writer& writer,
                   const Options& options, std::string_view eol, bool blankLine, Report* report) {
  if (parsed.queryNames.empty()) return;
  EvaluateOptions how;
  how.threads = usableThreads(options.threads);
  how.aloneBytes = options.splitEverything ? 0 : options.aloneBytes;
  how.splitEverything = options.splitEverything;
  how.eol = eol;
  how.blankLine = blankLine;
  how.explain = options.explain;
  how.format = options.format;
  how.progress = options.progress;
  evaluate(text, parsed, writer, how, report);
}

}  // namespace

void run(std::string_view input, std::ostream& out, const Options& options, Report* report) {
  const unsigned threads = usableThreads(options.threads);
  Input parsed;
  processInput(input, parsed, report ? &report->diagnostics : nullptr, threads);
  const std::string_view eol = endsWithCrLf(input) ? "\r\n" : "\n";
  const bool alone = options.resultOnly || options.format;
  Writer writer(out);
  if (!alone) {
    writer.write(input);
    if (!input.empty() && input.back() != '\n') writer.write(eol);
  }
  evaluateQuery(input, parsed, writer, options, eol, !alone, report);
  writer.flush();
}

void check(std::string_view input, Report& report, const Options& options) {
  Input parsed;
  processInput(input, parsed, &report.diagnostics, usableThreads(options.threads));
  if (!parsed.queryNames.empty()) checkQuery(input, parsed, report);
}

void join(std::string_view text, const Input& input, std::ostream& out, const Options& options,
          Report* report) {
  Writer writer(out);
  evaluateQuery(text, input, writer, options, "\n", false, report);
  writer.flush();
}

void checkJoin(std::string_view text, const Input& input, Report& report) {
  if (!input.queryNames.empty()) checkQuery(text, input, report);
}

}  // namespace natjoin
