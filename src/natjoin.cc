#include "natjoin.h"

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

void run(std::string_view input, std::ostream& out, const Options& options, Report* report) {
  Input parsed;
  processInput(input, parsed, report ? &report->diagnostics : nullptr, options.threads);
  const std::string_view eol = endsWithCrLf(input) ? "\r\n" : "\n";
  Writer writer(out);
  if (!options.resultOnly) {
    writer.write(input);
    if (!input.empty() && input.back() != '\n') writer.write(eol);
  }
  if (!parsed.queryNames.empty()) {
    EvaluateOptions how;
    how.threads = options.threads;
    how.aloneBytes = options.aloneBytes;
    how.eol = eol;
    how.blankLine = !options.resultOnly;
    how.explain = options.explain;
    how.progress = options.progress;
    evaluate(input, parsed, writer, how, report);
  }
  writer.flush();
}

void check(std::string_view input, Report& report, const Options& options) {
  Input parsed;
  processInput(input, parsed, &report.diagnostics, options.threads);
  if (!parsed.queryNames.empty()) checkQuery(input, parsed, report);
}

}  // namespace natjoin
