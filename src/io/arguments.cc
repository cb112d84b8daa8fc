#include "io/arguments.h"

#ifdef NATJOIN_HAVE_SCHED_GETAFFINITY
#include <sched.h>
#endif

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <thread>

#include "input/suggest.h"
#include "io/report.h"
#include "io/shown.h"
#include "messages.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

unsigned availableCpus() {
#ifdef NATJOIN_HAVE_SCHED_GETAFFINITY
  // The fixed cpu_set_t holds 1024 CPUs; a larger machine needs a larger set.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int got = ::sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
    if (errno != EINVAL) break;
  }
#endif
  // Without an affinity mask to read, every CPU of the machine.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

namespace {

// A thread count: decimal digits only, at least 1, within unsigned.
bool readThreads(std::string_view text, unsigned& threads) {
  if (text.empty()) return false;
  unsigned long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > std::numeric_limits<unsigned>::max()) return false;
  }
  if (n == 0) return false;
  threads = static_cast<unsigned>(n);
  return true;
}

// A delimiter: one byte, or "\\t" or "tab" for a tab; not a quote or a line break.
bool readDelimiter(std::string_view text, std::optional<char>& delimiter) {
  if (text == "\\t" || text == "tab") text = "\t";
  if (text.size() != 1 || text[0] == '"' || text[0] == '\n' || text[0] == '\r') return false;
  delimiter = text[0];
  return true;
}

bool readFormat(std::string_view text, std::optional<format::ResultKind>& to) {
  using Kind = format::ResultKind;
  if (text == "csv") {
    to = Kind::kCsv;
  } else if (text == "tsv") {
    to = Kind::kTsv;
  } else if (text == "jsonl" || text == "ndjson") {
    to = Kind::kJsonLines;
  } else if (text == "natjoin") {
    to = Kind::kNatjoin;
  } else {
    return false;
  }
  return true;
}

// Every long option, without its "--", to suggest one for a misspelt name.
constexpr std::string_view kLongOptions[] = {
    "help",     "version",     "quiet",   "strict",    "explain", "result-only",
    "csv",      "tsv",         "crlf",    "delimiter", "output",  "to",
    "progress", "no-progress", "threads", "left",      "full",
};

// The known long option closest to `arg` (a "--name" or "--name=value" that is
// none), as "--option"; empty when none is near or the name itself is known.
std::string closestOption(std::string_view arg) {
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  ClosestName closest(name);
  for (std::string_view option : kLongOptions) {
    if (option == name) return {};  // known, but given a value it does not take
    closest.offer(option);
  }
  return closest.best().empty() ? std::string() : "--" + std::string(closest.best());
}

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
  Arguments a;
  bool threadsGiven = false;
  bool progressGiven = false;
  // Each returns false when the arguments are found wrong, with the reason in `a`.
  auto wrong = [&](const char* pattern, std::string_view part) {
    a.action = Arguments::Action::kUsageError;
    a.error = fill(pattern, {shown(part)});
    return false;
  };
  auto delimiter = [&](std::string_view option, const char* value) {
    if (!value) return wrong(msg::kDelimiterMissing, option);
    if (!readDelimiter(value, a.delimiter)) return wrong(msg::kDelimiterInvalid, value);
    // -d implies --csv; after --tsv the files stay TSV and -d is a CSV result's.
    if (a.mode == Arguments::Mode::kInput) a.mode = Arguments::Mode::kTables;
    return true;
  };
  auto output = [&](std::string_view option, const char* value) {
    if (!value) return wrong(msg::kOutputMissing, option);
    a.output = value;
    a.outputGiven = true;
    return true;
  };
  auto format = [&](std::string_view option, const char* value) {
    if (!value) return wrong(msg::kFormatMissing, option);
    if (!readFormat(value, a.to)) return wrong(msg::kFormatInvalid, value);
    return true;
  };
  // A long option's value: after "=", or the next argument.
  auto valued = [&](int& i, std::string_view arg, std::string_view name, auto&& take) {
    if (arg == name) {
      const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
      ++i;
      return take(name, next);
    }
    return take(name, argv[i] + name.size() + 1);
  };
  auto threads = [&](std::string_view option, const char* value) {
    if (!value) return wrong(msg::kThreadsMissing, option);
    if (!readThreads(value, a.options.threads)) return wrong(msg::kThreadsInvalid, value);
    threadsGiven = true;
    return true;
  };
  // Reads the option at argv[i], moving i past a value it takes.
  auto option = [&](int& i) {
    const std::string_view arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg.substr(0, 2) == "--") {
      if (arg == "--help") {
        a.action = Arguments::Action::kHelp;
      } else if (arg == "--version") {
        a.action = Arguments::Action::kVersion;
      } else if (arg == "--quiet") {
        a.quiet = true;
      } else if (arg == "--strict") {
        a.strict = true;
      } else if (arg == "--explain") {
        a.explain = a.options.explain = true;
      } else if (arg == "--left") {
        a.options.left = true;
      } else if (arg == "--full") {
        a.options.full = true;
      } else if (arg == "--result-only") {
        a.options.resultOnly = true;
      } else if (arg == "--csv") {
        a.mode = Arguments::Mode::kTables;
        a.tsv = false;
      } else if (arg == "--tsv") {
        a.mode = Arguments::Mode::kTables;
        a.tsv = true;
      } else if (arg == "--crlf") {
        a.crlf = true;
      } else if (arg == "--delimiter" || arg.substr(0, 12) == "--delimiter=") {
        return valued(i, arg, "--delimiter", delimiter);
      } else if (arg == "--output" || arg.substr(0, 9) == "--output=") {
        return valued(i, arg, "--output", output);
      } else if (arg == "--to" || arg.substr(0, 5) == "--to=") {
        return valued(i, arg, "--to", format);
      } else if (arg == "--progress") {
        progressGiven = true;
        a.progress = ProgressMode::kAlways;
      } else if (arg == "--no-progress") {
        progressGiven = true;
        a.progress = ProgressMode::kNever;
      } else if (arg == "--threads") {
        ++i;
        return threads(arg, next);
      } else if (arg.substr(0, 10) == "--threads=") {
        return threads("--threads", argv[i] + 10);
      } else if (const std::string near = closestOption(arg); !near.empty()) {
        a.action = Arguments::Action::kUsageError;
        a.error = fill(msg::kUnknownOptionSuggest, {shown(arg), near});
        return false;
      } else {
        return wrong(msg::kUnknownOption, arg);
      }
      return true;
    }
    // Short options may share one argument, as in -qr; -j takes the rest of it
    // (-j4) or else the next argument.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      switch (arg[k]) {
        case 'h':
          a.action = Arguments::Action::kHelp;
          return true;
        case 'q':
          a.quiet = true;
          break;
        case 'r':
          a.options.resultOnly = true;
          break;
        case 'j':
          if (k + 1 < arg.size()) return threads("-j", argv[i] + k + 1);
          ++i;
          return threads("-j", next);
        case 'd':
          if (k + 1 < arg.size()) return delimiter("-d", argv[i] + k + 1);
          ++i;
          return delimiter("-d", next);
        case 'o':
          if (k + 1 < arg.size()) return output("-o", argv[i] + k + 1);
          ++i;
          return output("-o", next);
        default:
          return wrong(msg::kUnknownOption, std::string{'-', arg[k]});
      }
    }
    return true;
  };

  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      a.paths.emplace_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (!option(i) || a.action != Arguments::Action::kRun) {
      return a;
    }
  }
  if (!threadsGiven) a.options.threads = availableCpus();
  if (a.quiet && !progressGiven) a.progress = ProgressMode::kNever;
  if (a.mode == Arguments::Mode::kTables) {
    if (a.paths.empty()) a.action = Arguments::Action::kUsageError;
    if (std::count(a.paths.begin(), a.paths.end(), "-") > 1) {
      a.action = Arguments::Action::kUsageError;
      a.error = msg::kStdinTwice;
    }
    return a;
  }
  if (a.outputGiven)
    a.paths.insert(a.paths.begin() + std::min<std::size_t>(1, a.paths.size()), a.output);
  if (a.paths.size() < 2) a.action = Arguments::Action::kUsageError;
  // INPUT alone: most often OUTPUT forgotten, thinking the result goes to the terminal.
  if (a.paths.size() == 1) a.error = fill(msg::kOutputPathMissing, {shownPath(a.paths[0])});
  return a;
}

}  // namespace natjoin::io
