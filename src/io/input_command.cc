#include "io/input_command.h"

#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "format/table_shape.h"
#include "io/command.h"
#include "io/error.h"
#include "io/files.h"
#include "io/output_file.h"
#include "io/report.h"
#include "io/run_source.h"
#include "io/shown.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace {

namespace msg = natjoin::messages;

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
  // The paths as given, in their order.
  std::vector<std::string_view> tables{arguments.input};
  if (!arguments.outputGiven) tables.push_back(arguments.output);
  tables.insert(tables.end(), arguments.ignored.begin(), arguments.ignored.end());
  bool dashed = false;  // a path that would pass for an option
  for (std::string_view path : tables) dashed |= path.size() > 1 && path[0] == '-';
  if (dashed) command += " --";
  for (std::string_view path : tables) command += " " + shellWord(path);
  return command;
}

// A natjoin file: its query and tables, which OUTPUT copies before the result.
class InputFile : public RunSource {
 public:
  explicit InputFile(const Arguments& arguments) : arguments_(arguments) {}

  int read(bool /*keepWarnings: the join finds them again*/) override {
    const std::string& path = arguments_.input;
    if (const int status = readWhole(path, path, text_)) return status;
    // A table file as INPUT, with --csv left out, would only be copied over
    // OUTPUT: a file lost to a slip. Nothing is written; the message says what was meant.
    if (const std::optional<char> delimiter = format::tableFileDelimiter(text_)) {
      std::cerr << msg::kProgram << ": " << shownPath(path) << ": "
                << fill(msg::kTableFileAsInput, {*delimiter == '\t' ? msg::kTsvKind : msg::kCsvKind,
                                                 tableCommand(arguments_, *delimiter)})
                << '\n';
      return 2;
    }
    return 0;
  }

  std::optional<UnknownName> unknownName(const Options& options) const override {
    return natjoin::unknownName(text_, spending(options));
  }

  format::CellSpelling cells() const override { return format::CellSpelling::kAsRead; }

  OutputSource output(const Options& options, const std::string& outputPath) override {
    // A result in a format of its own is written alone, as -r writes it.
    const OutputSource source{&text_, arguments_.input, !options.resultOnly && !options.format};
    if (writesOverInput(outputPath, source))
      aboutFile(arguments_.input, [&] { text_.keepInMemory(); });
    return source;
  }

  void join(std::ostream& out, const Options& options, Report* report) override {
    natjoin::run(text_, out, spending(options), report);
  }
  void check(Report& report, const Options& options) override {
    natjoin::check(text_, report, spending(options));
  }
  void takeReadWarnings(Diagnostics&) override {}  // the join's report holds them

  std::string warningLines(const Diagnostics& diagnostics) const override {
    return io::warningLines(arguments_.input, text_, diagnostics);
  }
  std::string explainLines(const Report& report, double seconds) const override {
    return io::explainLines(text_, report, seconds);
  }
  std::string blamed() const override { return arguments_.input; }

 private:
  // `options`, with the input given back as the run reads it when it can be.
  Options spending(const Options& options) const {
    Options spent = options;
    if (text_.worthGivingBack(usableThreads(options.threads)))
      spent.spent = [this](std::string_view part) { text_.giveBack(part); };
    return spent;
  }

  const Arguments& arguments_;
  Text text_;
};

}  // namespace

int runFiles(const Arguments& arguments) {
  InputFile input(arguments);
  return runCommand(arguments, input);
}

}  // namespace natjoin::io
