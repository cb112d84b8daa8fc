/*
 * Checks the command-line parser by handing it whole command lines and comparing what it set.
 * parsed() flattens an Arguments into one line of text, so a case is just a list of words and the
 * line they must give; an option adds its mark only when it is set, and one set by mistake shows
 * as extra text. That line leaves out the progress mode, so the last test reads it from the
 * Arguments itself, and the thread default has a test of its own too.
 */
#include "io/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace natjoin::io {
namespace {

// The parse of a command line in a compact form: the action, then what it set;
// the thread counts in the cases are far from any machine's default.
std::string parsed(std::vector<const char*> args) {
  // The parser expects the program's name first, as main gets it. `args` is a copy, so the case's
  // own list stays as written for the failure message.
  args.insert(args.begin(), "natjoin");
  // No null pointer follows the last word here, so the count alone tells the parser where to stop,
  // as when "-j" comes last without its number.
  const Arguments a = parseArguments(static_cast<int>(args.size()), args.data());
  using Action = Arguments::Action;
  switch (a.action) {
    case Action::kHelp:
      return "help";
    case Action::kVersion:
      return "version";
    case Action::kUsageError:
      // The message is part of the text, so a case pins its exact wording. A command line with no
      // files at all gives an empty message, and the case then expects "usage: " with nothing
      // after it.
      return "usage: " + a.error;
    case Action::kRun:
      break;
  }
  // The paths by the field they went to, joined by commas.
  auto list = [](const std::vector<std::string>& paths) {
    std::string joined;
    // The comma goes in only once something stands before it: "x" and "y" give "x,y", and one path
    // alone gets none.
    for (const std::string& p : paths) joined += (joined.empty() ? "" : ",") + p;
    return joined;
  };
  std::string s = "run";
  // The mode decides which path fields may be filled. The "tables?" and "input?" marks below stand
  // in no expected line, so a path that lands in a field of the other mode fails its case.
  if (a.mode == Arguments::Mode::kInput) {
    s += " input=" + a.input + " output=" + a.output;
    if (!a.ignored.empty()) s += " ignored=" + list(a.ignored);
    if (!a.tables.empty()) s += " tables?";  // none belong there
  } else {
    s += " tables=" + list(a.tables) + " output=" + a.output;
    if (!a.input.empty() || !a.ignored.empty()) s += " input?";  // none belong there
  }
  if (a.quiet) s += " quiet";
  if (a.strict) s += " strict";
  if (a.explain) s += " explain";
  if (a.options.resultOnly) s += " result-only";
  // The count is told only where it differs from the default, so a case without -j expects the
  // same line on every machine.
  if (a.options.threads != availableCpus()) s += " j" + std::to_string(a.options.threads);
  // Told in table mode alone, and even when neither format was named: "-d ; a b" gives "csv d;",
  // since a delimiter by itself already selects table files, read as CSV.
  if (a.mode == Arguments::Mode::kTables) s += a.tsv ? " tsv" : " csv";
  // Left out when no delimiter was given, which is not the same as a comma asked for:
  // "--delimiter=," gives "d,".
  if (a.delimiter)
    s += std::string(" d") + (*a.delimiter == '\t' ? "TAB" : std::string(1, *a.delimiter));
  // Tells an output named by -o from one given by place or by default: both "--csv a" and "in -o -
  // x" write to "-", but only the second has this mark.
  if (a.outputGiven) s += " by-o";
  if (a.crlf) s += " crlf";
  // In the order of format::ResultKind.
  static const char* const kTo[] = {" to-csv", " to-tsv", " to-jsonl", " to-natjoin"};
  // The enum's value is the index, so a new kind needs its text at the same place in the list, or
  // this reads past the end.
  if (a.to) s += kTo[static_cast<int>(*a.to)];
  return s;
}

// Words are taken from left to right, and the first that settles the outcome ends the parse:
// "--version -x" gives the version, while "-x --help" is an error. In a group of letters, -j takes
// what is left of its word, or else the next word: "-qj4093" is quiet with 4093 threads. That next
// word is a value whatever it looks like, so "-j -2" fails as a number, not as an unknown option.
// Control bytes are spelt out in a message, an escape byte as \x1b.
TEST(ParseArguments, OptionsAnywhereBeforeTheDoubleDash) {
  struct Case {
    std::vector<const char*> args;
    std::string parsed;
  } cases[] = {
      {{"in", "out"}, "run input=in output=out"},
      {{"-", "-"}, "run input=- output=-"},
      {{"in", "out", "more", "args"}, "run input=in output=out ignored=more,args"},
      {{"-q", "in", "--strict", "out", "--explain", "-r"},
       "run input=in output=out quiet strict explain result-only"},
      {{"--quiet", "--result-only", "in", "out"}, "run input=in output=out quiet result-only"},
      {{"-qr", "in", "out"}, "run input=in output=out quiet result-only"},
      {{"-j", "4093", "in", "out"}, "run input=in output=out j4093"},
      {{"-j4093", "in", "out"}, "run input=in output=out j4093"},
      {{"-qj", "4093", "in", "out"}, "run input=in output=out quiet j4093"},
      {{"-qj4093", "in", "out"}, "run input=in output=out quiet j4093"},
      {{"--threads=4093", "in", "out"}, "run input=in output=out j4093"},
      {{"--threads", "4093", "in", "out"}, "run input=in output=out j4093"},
      {{"-j", "2", "-j", "4091", "in", "out"},
       "run input=in output=out j4091"},  // the last one counts
      {{"--", "-q", "-j"}, "run input=-q output=-j"},
      {{"in", "--", "--help"}, "run input=in output=--help"},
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
    // The cases have no names, so a failure shows the command line itself.
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(parsed(c.args), c.parsed) << line;
  }
}

// With --csv, --tsv or a delimiter every path is a table and the output is "-" unless -o names
// one. Otherwise the first path is the input and the second the output; if -o has already named
// the output, all paths after the input are ignored, as x and y are in "-o out in x y". The order
// of --tsv and -d makes no difference: the format stays TSV and the delimiter is the one given.
// "-" may stand among the tables once, since standard input can be read only once.
TEST(ParseArguments, TableFilesAndFormats) {
  struct Case {
    std::vector<const char*> args;
    std::string parsed;
  } cases[] = {
      {{"--csv", "a.csv"}, "run tables=a.csv output=- csv"},
      {{"--csv", "a.csv", "b.csv", "c.csv"}, "run tables=a.csv,b.csv,c.csv output=- csv"},
      {{"--tsv", "a.tsv", "-"}, "run tables=a.tsv,- output=- tsv"},
      {{"-d", ";", "a", "b"}, "run tables=a,b output=- csv d;"},
      {{"-d;", "a"}, "run tables=a output=- csv d;"},
      {{"--delimiter=tab", "a"}, "run tables=a output=- csv dTAB"},
      {{"--delimiter", "\\t", "a"}, "run tables=a output=- csv dTAB"},
      {{"--delimiter=,", "a"}, "run tables=a output=- csv d,"},
      {{"--tsv", "-d", ";", "a"}, "run tables=a output=- tsv d;"},
      {{"-d", ";", "--tsv", "a"}, "run tables=a output=- tsv d;"},
      {{"--csv", "-o", "out.csv", "a", "b"}, "run tables=a,b output=out.csv csv by-o"},
      {{"--csv", "--output=out.csv", "a"}, "run tables=a output=out.csv csv by-o"},
      {{"--csv", "-oout.csv", "a"}, "run tables=a output=out.csv csv by-o"},
      {{"--csv", "--to", "jsonl", "--crlf", "a"}, "run tables=a output=- csv crlf to-jsonl"},
      {{"--to=ndjson", "in", "out"}, "run input=in output=out to-jsonl"},
      {{"--to=csv", "in", "-o", "out"},
       "run input=in output=out by-o to-csv"},  // -o stands for OUTPUT
      {{"--to", "natjoin", "in", "out"}, "run input=in output=out to-natjoin"},
      {{"-o", "out", "in", "x", "y"}, "run input=in output=out ignored=x,y by-o"},
      {{"in", "-o", "-", "x"}, "run input=in output=- ignored=x by-o"},
      {{"-o", "-q", "in"}, "run input=in output=-q by-o"},  // a value, not an option
      {{"--version=1"}, "usage: unknown option '--version=1'"},
      {{"in", "--output"}, "usage: option '--output' needs a file name"},
      {{"a", "--delimiter"}, "usage: option '--delimiter' needs a delimiter"},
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
  // A default of zero would be a count the parser itself refuses when it is given to -j.
  EXPECT_GE(availableCpus(), 1u);
}

// The order counts between --progress and --no-progress, but not between one of them and -q. So -q
// cannot simply overwrite the mode when it is met: "--progress -q" must still give kAlways, just
// as "-q --progress" does.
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
    // The message reads the first two words, so each case needs at least two.
    EXPECT_EQ(a.progress, c.mode) << c.args[0] << " " << c.args[1];
  }
}

}  // namespace
}  // namespace natjoin::io
