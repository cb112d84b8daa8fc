// Every text the tool shows its user. In a text, each "{}" takes the next part
// the code fills in (io/report.h's fill()).
#pragma once

namespace natjoin::messages {

inline constexpr const char kUsage[] = "usage: natjoin [OPTION]... [--] INPUT OUTPUT\n";
inline constexpr const char kTryHelp[] = "Try 'natjoin --help' for more information.\n";
inline constexpr const char kHelp[] =
    "usage: natjoin [OPTION]... [--] INPUT OUTPUT\n"
    "Write INPUT to OUTPUT, then the natural join of the tables that INPUT names.\n"
    "\n"
    "INPUT holds a query line such as q(orders, customers), then tables: a header\n"
    "line name(col type, ...) and rows of comma-separated cells, texts in 'quotes'.\n"
    "What natjoin skips or finds odd in INPUT it says on standard error.\n"
    "\n"
    "  -q, --quiet          print no warnings\n"
    "      --strict         stop at any warning: OUTPUT is not touched, exit 1\n"
    "      --explain        after the run, show each join step's rows and the time\n"
    "  -r, --result-only    write the result alone, without the copy of INPUT\n"
    "  -j, --threads=N      join on N threads (default: every CPU natjoin may\n"
    "                       use); the output is the same for any N\n"
    "      --progress       show the progress on standard error even where it is\n"
    "                       no terminal (by default only on a terminal, after 2 s)\n"
    "      --no-progress    never show the progress (-q implies it)\n"
    "  -                    as INPUT reads standard input, as OUTPUT writes it\n"
    "  --                   ends the options, so INPUT and OUTPUT may begin with -\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 on success, warnings or not; 1 if a file cannot be read or\n"
    "written, or --strict met a warning; 2 if misused.\n"
    "Full documentation: man natjoin\n";
inline constexpr const char kUnknownOption[] = "unknown option '{}'";
inline constexpr const char kThreadsMissing[] = "option '{}' needs a number of threads";
inline constexpr const char kThreadsInvalid[] =
    "invalid number of threads '{}': it must be a positive integer";
inline constexpr const char kOutOfMemory[] = "memory exhausted";
inline constexpr const char kInputShrank[] = "file shrank while natjoin read it";
inline constexpr const char kProgram[] = "natjoin";
inline constexpr const char kStdout[] = "standard output";

// Warnings: "natjoin: INPUT:LINE: warning: TEXT", or "natjoin: warning: TEXT".
inline constexpr const char kWarning[] = "warning: ";
inline constexpr const char kIgnoredArgument[] = "an argument after OUTPUT is ignored: '{}'";
inline constexpr const char kIgnoredArguments[] =
    "{} arguments after OUTPUT are ignored, the first '{}'";
inline constexpr const char kUnknownTable[] = "no table is named '{}': the query skips it";
inline constexpr const char kUnknownTableSuggest[] =
    "no table is named '{}': the query skips it; did you mean '{}'?";
inline constexpr const char kDuplicateTable[] =
    "table '{}' is defined again: this one is skipped with its {}; the first one is at line {}";
inline constexpr const char kDuplicateTableEmpty[] =
    "table '{}' is defined again: this one is skipped; the first one is at line {}";
inline constexpr const char kBadHeaderNoOpen[] = "line '{}' opens a table but has no \"(\"";
inline constexpr const char kBadHeaderTook[] = ": it took {} from table '{}'";
inline constexpr const char kBadHeaderHint[] = " (a row line begins with a digit or a quote)";
inline constexpr const char kBadHeaderNoClose[] =
    "header line '{}' has no \")\": its columns run to the end of the line";
inline constexpr const char kNoSharedColumn[] =
    "{} and {} share no column: every pair of rows matches";
inline constexpr const char kCellCount[] = "a row of table '{}' has {} for its {}";
inline constexpr const char kOpenQuote[] =
    "a text cell in a row of table '{}' has no closing quote: it runs to the end of the line";
inline constexpr const char kTab[] =
    "cell '{}' of table '{}' begins or ends with a tab, which is not trimmed";
inline constexpr const char kMoreWarnings[] = "{} more {} of this kind for table '{}'";
inline constexpr const char kMoreWarningsQuery[] = "{} more {} of this kind for the query line";
inline constexpr const char kMoreWarningsFirst[] = "{} more {} of this kind before the first table";
inline constexpr const char kStrict[] = "{} with --strict, so {} is not written";

// The parts of the texts above and below.
inline constexpr const char kTable[] = "table '{}'";
inline constexpr const char kTableRows[] = "table '{}' ({})";
inline constexpr const char kSoFar[] = "the result so far";
inline constexpr const char kSoFarRows[] = "the result so far ({})";
inline constexpr const char kOneRow[] = "1 row";
inline constexpr const char kRows[] = "{} rows";
inline constexpr const char kOneRowLine[] = "1 row line";
inline constexpr const char kRowLines[] = "{} row lines";
inline constexpr const char kOneCell[] = "1 cell";
inline constexpr const char kCells[] = "{} cells";
inline constexpr const char kOneColumn[] = "1 column";
inline constexpr const char kColumns[] = "{} columns";
inline constexpr const char kOneWarning[] = "1 warning";
inline constexpr const char kWarnings[] = "{} warnings";
inline constexpr const char kWarningWord[] = "warning";
inline constexpr const char kWarningsWord[] = "warnings";
inline constexpr const char kListSeparator[] = ", ";
inline constexpr const char kMoreColumns[] = " and {} more";

// --explain: "natjoin: explain: TEXT".
inline constexpr const char kExplain[] = "explain: ";
inline constexpr const char kExplainNoQuery[] = "the query line names no table: no result";
inline constexpr const char kExplainFirst[] = "first table '{}': {}";
inline constexpr const char kExplainFirstMissing[] =
    "no table is named '{}', the first in the query: the result starts empty";
inline constexpr const char kExplainStep[] = "join {}: {} and {} on {}: {}";
inline constexpr const char kExplainStepNoShared[] = "join {}: {} and {}, no shared column: {}";
inline constexpr const char kExplainTotal[] = "result: {} in {} s";
inline constexpr const char kExplainTime[] = "done in {} s";

// The progress line on standard error, "natjoin: TEXT".
inline constexpr const char kProgressReading[] = "reading the tables";
inline constexpr const char kProgressJoined[] = "{}% joined";
inline constexpr const char kProgressWritten[] = "{} written";
inline constexpr const char kProgressRate[] = ", {}/s";
inline constexpr const char kProgressLeft[] = "{} left";

}  // namespace natjoin::messages
