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

// Adds the comma-separated names of `text` to `names`; null, or the usage
// error of an empty list.
const char* readColumns(std::string_view text, std::vector<std::string>& names) {
  if (text.empty()) return msg::kColumnsEmpty;
  for (;;) {
    const std::size_t comma = text.find(',');
    names.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return nullptr;
    text.remove_prefix(comma + 1);
  }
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

// The parse under way: the arguments so far, and which defaults were overridden.
struct Parse {
  Arguments& a;
  bool threadsGiven = false;
  bool progressGiven = false;
};

// One option: its names, whether it takes a value, and what it sets. `set`
// returns null, or the usage error the value makes (its "{}" the value).
struct OptionRow {
  std::string_view name;  // the long name, without "--"
  char letter;            // the short name, or 0 for none
  // For an option that takes a value: the usage error without one ("{}" the
  // option as given); null for an option that takes none.
  const char* missing;
  const char* (*set)(Parse& parse, std::string_view value);
};

using Action = Arguments::Action;
using Mode = Arguments::Mode;

// Every option natjoin takes. One that changes the action (--help, --version)
// ends the parse.
constexpr OptionRow kOptions[] = {
    {"help", 'h', nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.action = Action::kHelp;
       return nullptr;
     }},
    {"version", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.action = Action::kVersion;
       return nullptr;
     }},
    {"quiet", 'q', nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.quiet = true;
       return nullptr;
     }},
    {"strict", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.strict = true;
       return nullptr;
     }},
    {"explain", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.explain = p.a.options.explain = true;
       return nullptr;
     }},
    {"result-only", 'r', nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.options.resultOnly = true;
       return nullptr;
     }},
    {"csv", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.mode = Mode::kTables;
       p.a.tsv = false;
       return nullptr;
     }},
    {"tsv", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.mode = Mode::kTables;
       p.a.tsv = true;
       return nullptr;
     }},
    {"crlf", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.crlf = true;
       return nullptr;
     }},
    {"delimiter", 'd', msg::kDelimiterMissing,
     [](Parse& p, std::string_view value) -> const char* {
       if (!readDelimiter(value, p.a.delimiter)) return msg::kDelimiterInvalid;
       // -d implies --csv; after --tsv the files stay TSV and -d is a CSV result's.
       if (p.a.mode == Mode::kInput) p.a.mode = Mode::kTables;
       return nullptr;
     }},
    {"output", 'o', msg::kOutputMissing,
     [](Parse& p, std::string_view value) -> const char* {
       p.a.output = value;
       p.a.outputGiven = true;
       return nullptr;
     }},
    {"to", 0, msg::kFormatMissing,
     [](Parse& p, std::string_view value) -> const char* {
       return readFormat(value, p.a.to) ? nullptr : msg::kFormatInvalid;
     }},
    {"progress", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.progressGiven = true;
       p.a.progress = ProgressMode::kAlways;
       return nullptr;
     }},
    {"no-progress", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.progressGiven = true;
       p.a.progress = ProgressMode::kNever;
       return nullptr;
     }},
    {"threads", 'j', msg::kThreadsMissing,
     [](Parse& p, std::string_view value) -> const char* {
       if (!readThreads(value, p.a.options.threads)) return msg::kThreadsInvalid;
       p.threadsGiven = true;
       return nullptr;
     }},
    // --on and --select: names separated by commas; --rename TABLE.COLUMN=NEW,
    // whose dot that ends TABLE is known once the tables are.
    {"on", 0, msg::kColumnsMissing,
     [](Parse& p, std::string_view value) -> const char* {
       return readColumns(value, p.a.options.on);
     }},
    {"select", 0, msg::kColumnsMissing,
     [](Parse& p, std::string_view value) -> const char* {
       return readColumns(value, p.a.options.select);
     }},
    {"rename", 0, msg::kRenameMissing,
     [](Parse& p, std::string_view value) -> const char* {
       const std::size_t equals = value.find('=');
       if (equals == std::string_view::npos || equals + 1 == value.size() ||
           value.substr(0, equals).find('.') == std::string_view::npos)
         return msg::kRenameInvalid;
       p.a.options.renames.push_back(
           {std::string(value.substr(0, equals)), std::string(value.substr(equals + 1))});
       return nullptr;
     }},
    {"left", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.options.left = true;
       return nullptr;
     }},
    {"full", 0, nullptr,
     [](Parse& p, std::string_view) -> const char* {
       p.a.options.full = true;
       return nullptr;
     }},
};

// The known long option closest to `arg` (a "--name" or "--name=value" that is
// none), as "--option"; empty when none is near or the name itself is known.
std::string closestOption(std::string_view arg) {
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  ClosestName closest(name);
  for (const OptionRow& option : kOptions) {
    if (option.name == name) return {};  // known, but given a value it does not take
    closest.offer(option.name);
  }
  return closest.best().empty() ? std::string() : "--" + std::string(closest.best());
}

// Reads the arguments, option by option, each option's value where it stands.
class Parser {
 public:
  Parser(int argc, const char* const* argv, Arguments& a) : argc_(argc), argv_(argv), parse_{a} {}

  // Reads every argument; false once the action is decided (help, version, a
  // usage error), the rest unread. The paths go to `paths`, in order.
  bool readAll(std::vector<std::string>& paths) {
    bool options = true;
    for (i_ = 1; i_ < argc_; ++i_) {
      const std::string_view arg = argv_[i_];
      if (!options || arg == "-" || arg.size() < 2 || arg[0] != '-') {
        paths.emplace_back(arg);
      } else if (arg == "--") {
        options = false;
      } else if (!(arg[1] == '-' ? readLong(arg) : readShort(arg)) ||
                 parse_.a.action != Action::kRun) {
        return false;
      }
    }
    return true;
  }

  const Parse& parse() const { return parse_; }

 private:
  // "--name", "--name=value", or "--name" then its value in the next argument.
  bool readLong(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    const std::string_view name =
        arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
    for (const OptionRow& option : kOptions) {
      if (option.name != name) continue;
      std::string given = "--";
      given += name;
      if (equals != std::string_view::npos) {
        if (option.missing) return apply(option, given, arg.substr(equals + 1));
        break;  // a value it does not take
      }
      return apply(option, given, option.missing ? next() : std::string_view());
    }
    if (const std::string near = closestOption(arg); !near.empty()) {
      parse_.a.action = Action::kUsageError;
      parse_.a.error = fill(msg::kUnknownOptionSuggest, {shown(arg), near});
      return false;
    }
    return wrong(msg::kUnknownOption, arg);
  }

  // Short options may share one argument, as in -qr; one that takes a value
  // takes the rest of it (-j4) or else the next argument.
  bool readShort(std::string_view arg) {
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const OptionRow* option = nullptr;
      for (const OptionRow& row : kOptions)
        if (row.letter != 0 && row.letter == arg[k]) option = &row;
      const std::string given = {'-', arg[k]};
      if (!option) return wrong(msg::kUnknownOption, given);
      if (option->missing) {
        return k + 1 < arg.size() ? apply(*option, given, arg.substr(k + 1))
                                  : apply(*option, given, next());
      }
      apply(*option, given, std::string_view());  // takes no value, so cannot fail
      if (parse_.a.action != Action::kRun) return true;
    }
    return true;
  }

  // The next argument, taken as the value of the option before it; null at the end.
  std::optional<std::string_view> next() {
    ++i_;
    if (i_ < argc_) return std::string_view(argv_[i_]);
    return std::nullopt;
  }

  // Sets what `option` sets; false, with the usage error, when its value is missing or wrong.
  bool apply(const OptionRow& option, std::string_view given,
             std::optional<std::string_view> value) {
    if (!value) return wrong(option.missing, given);
    if (const char* error = option.set(parse_, *value)) return wrong(error, *value);
    return true;
  }

  bool wrong(const char* pattern, std::string_view part) {
    parse_.a.action = Action::kUsageError;
    parse_.a.error = fill(pattern, {shown(part)});
    return false;
  }

  int argc_;
  const char* const* argv_;
  int i_ = 1;
  Parse parse_;
};

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
  Arguments a;
  std::vector<std::string> paths;
  Parser parser(argc, argv, a);
  if (!parser.readAll(paths)) return a;
  if (!parser.parse().threadsGiven) a.options.threads = availableCpus();
  if (a.quiet && !parser.parse().progressGiven) a.progress = ProgressMode::kNever;
  if (a.mode == Mode::kTables) {
    a.tables = std::move(paths);
    if (!a.outputGiven) a.output = std::string("-");  // standard output
    if (a.tables.empty()) a.action = Action::kUsageError;
    if (std::count(a.tables.begin(), a.tables.end(), "-") > 1) {
      a.action = Action::kUsageError;
      a.error = msg::kStdinTwice;
    }
    return a;
  }
  if (paths.empty()) {
    a.action = Action::kUsageError;
    // -o alone is taken for INPUT, as the one path there is.
    if (a.outputGiven) a.error = fill(msg::kOutputPathMissing, {shownPath(a.output)});
    return a;
  }
  a.input = paths[0];
  std::size_t rest = 1;  // the first ignored path
  if (!a.outputGiven) {
    if (paths.size() < 2) {
      // INPUT alone: most often OUTPUT forgotten, thinking the result goes to the terminal.
      a.action = Action::kUsageError;
      a.error = fill(msg::kOutputPathMissing, {shownPath(a.input)});
      return a;
    }
    a.output = paths[1];
    rest = 2;
  }
  a.ignored.assign(paths.begin() + static_cast<std::ptrdiff_t>(rest), paths.end());
  return a;
}

}  // namespace natjoin::io
