#include "io/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace natjoin::io {
namespace {

// The parse of a command line in a compact form: the action, then what it set;
// the thread counts in the cases are far from any machine's default.
std::string parsed(std::vector<const char*> args) {
  args.insert(args.begin(), "natjoin");
  const Arguments a = parseArguments(static_cast<int>(args.size()), args.data());
  using Action = Arguments::Action;
  switch (a.action) {
    case Action::kHelp:
      return "help";
    case Action::kVersion:
      return "version";
    case Action::kUsageError:
      return "usage: " + a.error;
    case Action::kRun:
      break;
  }
  std::string s = "run";
  for (const std::string& p : a.paths) s += " " + p;
  if (a.quiet) s += " quiet";
  if (a.strict) s += " strict";
  if (a.explain) s += " explain";
  if (a.options.resultOnly) s += " result-only";
  if (a.options.threads != availableCpus()) s += " j" + std::to_string(a.options.threads);
  if (a.mode == Arguments::Mode::kTables) s += a.tsv ? " tsv" : " csv";
  if (a.delimiter)
    s += std::string(" d") + (*a.delimiter == '\t' ? "TAB" : std::string(1, *a.delimiter));
  if (a.outputGiven) s += " o=" + a.output;
  if (a.crlf) s += " crlf";
  // In the order of format::ResultKind.
  static const char* const kTo[] = {" to-csv", " to-tsv", " to-jsonl", " to-natjoin"};
  if (a.to) s += kTo[static_cast<int>(*a.to)];
  return s;
}

TEST(ParseArguments, OptionsAnywhereBeforeTheDoubleDash) {
  struct Case {
    std::vector<const char*> args;
    std::string parsed;
  } cases[] = {
      {{"in", "out"}, "run in out"},
      {{"-", "-"}, "run - -"},
      {{"in", "out", "more", "args"}, "run in out more args"},
      {{"-q", "in", "--strict", "out", "--explain", "-r"},
       "run in out quiet strict explain result-only"},
      {{"--quiet", "--result-only", "in", "out"}, "run in out quiet result-only"},
      {{"-qr", "in", "out"}, "run in out quiet result-only"},
      {{"-j", "4093", "in", "out"}, "run in out j4093"},
      {{"-j4093", "in", "out"}, "run in out j4093"},
      {{"-qj", "4093", "in", "out"}, "run in out quiet j4093"},
      {{"-qj4093", "in", "out"}, "run in out quiet j4093"},
      {{"--threads=4093", "in", "out"}, "run in out j4093"},
      {{"--threads", "4093", "in", "out"}, "run in out j4093"},
      {{"-j", "2", "-j", "4091", "in", "out"}, "run in out j4091"},  // the last one counts
      {{"--", "-q", "-j"}, "run -q -j"},
      {{"in", "--", "--help"}, "run in --help"},
      {{"in", "out", "-h"}, "help"},
      {{"--version", "-x"}, "version"},
      {{"-x", "--help"}, "usage: unknown option '-x'"},
      {{"-qx", "in", "out"}, "usage: unknown option '-x'"},
      {{"--quiet=1", "in", "out"}, "usage: unknown option '--quiet=1'"},
      {{"--cvs", "a"}, "usage: unknown option '--cvs'; did you mean '--csv'?"},
      {{"--Explain", "in", "out"}, "usage: unknown option '--Explain'; did you mean '--explain'?"},
      {{"--thread=4", "in", "out"},
       "usage: unknown option '--thread=4'; did you mean '--threads'?"},
      {{"--reslt-onyl", "in", "out"},
       "usage: unknown option '--reslt-onyl'; did you mean '--result-only'?"},
      {{"--no-progres", "in", "out"},
       "usage: unknown option '--no-progres'; did you mean '--no-progress'?"},
      {{"--xyz", "in", "out"}, "usage: unknown option '--xyz'"},  // too far from any
      {{"--t", "in", "out"}, "usage: unknown option '--t'"},  // not "--to": as many edits as bytes
      {{"--threads=", "in", "out"},
       "usage: invalid number of threads '': it must be a positive integer"},
      {{"-j", "0", "in", "out"},
       "usage: invalid number of threads '0': it must be a positive integer"},
      {{"-j", "-2", "in", "out"},
       "usage: invalid number of threads '-2': it must be a positive integer"},
      {{"-j", "2x", "in", "out"},
       "usage: invalid number of threads '2x': it must be a positive integer"},
      {{"-j", " 2", "in", "out"},
       "usage: invalid number of threads ' 2': it must be a positive integer"},
      {{"-j", "99999999999", "in", "out"},
       "usage: invalid number of threads '99999999999': it must be a positive integer"},
      {{"-j\x1b[2J", "in", "out"},
       "usage: invalid number of threads '\\x1b[2J': it must be a positive integer"},
      {{"in", "out", "-j"}, "usage: option '-j' needs a number of threads"},
      {{"in", "out", "--threads"}, "usage: option '--threads' needs a number of threads"},
      {{"--\x1b[2J"}, "usage: unknown option '--\\x1b[2J'"},
      {{}, "usage: "},
      {{"in"}, "usage: OUTPUT is missing after 'in': name a file, or '-' to write standard output"},
      {{"-q", "in"},
       "usage: OUTPUT is missing after 'in': name a file, or '-' to write standard output"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(parsed(c.args), c.parsed) << line;
  }
}

TEST(ParseArguments, TableFilesAndFormats) {
  struct Case {
    std::vector<const char*> args;
    std::string parsed;
  } cases[] = {
      {{"--csv", "a.csv"}, "run a.csv csv"},
      {{"--csv", "a.csv", "b.csv", "c.csv"}, "run a.csv b.csv c.csv csv"},
      {{"--tsv", "a.tsv", "-"}, "run a.tsv - tsv"},
      {{"-d", ";", "a", "b"}, "run a b csv d;"},
      {{"-d;", "a"}, "run a csv d;"},
      {{"--delimiter=tab", "a"}, "run a csv dTAB"},
      {{"--delimiter", "\\t", "a"}, "run a csv dTAB"},
      {{"--delimiter=,", "a"}, "run a csv d,"},
      {{"--tsv", "-d", ";", "a"}, "run a tsv d;"},
      {{"-d", ";", "--tsv", "a"}, "run a tsv d;"},
      {{"--csv", "-o", "out.csv", "a", "b"}, "run a b csv o=out.csv"},
      {{"--csv", "--output=out.csv", "a"}, "run a csv o=out.csv"},
      {{"--csv", "-oout.csv", "a"}, "run a csv o=out.csv"},
      {{"--csv", "--to", "jsonl", "--crlf", "a"}, "run a csv crlf to-jsonl"},
      {{"--to=ndjson", "in", "out"}, "run in out to-jsonl"},
      {{"--to=csv", "in", "-o", "out"}, "run in out o=out to-csv"},  // -o stands for OUTPUT
      {{"--to", "natjoin", "in", "out"}, "run in out to-natjoin"},
      {{"--csv"}, "usage: "},
      {{"--csv", "-", "-"}, "usage: standard input ('-') can be read as one table only"},
      {{"--to=xml", "in", "out"},
       "usage: unknown format 'xml': it must be csv, tsv, jsonl or natjoin"},
      {{"in", "out", "--to"}, "usage: option '--to' needs a format: csv, tsv, jsonl or natjoin"},
      {{"-d", "ab", "a"},
       "usage: invalid delimiter 'ab': it must be one byte (or tab), not a quote or a line break"},
      {{"-d", "\"", "a"},
       "usage: invalid delimiter '\"': it must be one byte (or tab), not a quote or a line break"},
      {{"--csv", "a", "-o"}, "usage: option '-o' needs a file name"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(parsed(c.args), c.parsed) << line;
  }
}

TEST(ParseArguments, ThreadsDefaultToTheCpusThisProcessMayUse) {
  const char* args[] = {"natjoin", "in", "out"};
  EXPECT_EQ(parseArguments(3, args).options.threads, availableCpus());
  EXPECT_GE(availableCpus(), 1u);
}

TEST(ParseArguments, ProgressOnATerminalUnlessQuietOrTold) {
  struct Case {
    std::vector<const char*> args;
    ProgressMode mode;
  } cases[] = {
      {{"in", "out"}, ProgressMode::kAuto},
      {{"--progress", "in", "out"}, ProgressMode::kAlways},
      {{"--no-progress", "in", "out"}, ProgressMode::kNever},
      {{"-q", "in", "out"}, ProgressMode::kNever},
      {{"-qr", "in", "out"}, ProgressMode::kNever},
      {{"-q", "--progress", "in", "out"}, ProgressMode::kAlways},  // said outright, it wins
      {{"--progress", "-q", "in", "out"}, ProgressMode::kAlways},
      {{"--progress", "--no-progress", "in", "out"}, ProgressMode::kNever},  // the last one counts
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"natjoin"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Arguments a = parseArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(a.action, Arguments::Action::kRun);
    EXPECT_EQ(a.progress, c.mode) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
}  // namespace natjoin::io
