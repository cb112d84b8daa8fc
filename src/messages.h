// Every text the tool shows its user. In a text, each "{}" takes the next part
// the code fills in (io/report.h's fill()).
#pragma once

namespace natjoin::messages {

// The two synopsis lines open kHelp word for word as well, so a changed form of the command has to
// be written in both places.
inline constexpr const char kUsage[] =
    "usage: natjoin [OPTION]... [--] INPUT OUTPUT\n"
    "  or:  natjoin --csv|--tsv [OPTION]... [--] TABLE...\n";
// Carries its own line break, as kUsage and kHelp do; the error texts below carry none, so
// whatever prints them has to end the line.
inline constexpr const char kTryHelp[] = "Try 'natjoin --help' for more information.\n";
// Two entries say less than the run does: N of --threads is a request that usableThreads() caps,
// and --full also keeps what --left keeps, since resolve() sets keepLeft for either.
// Options::threads itself starts at 1, so the default of every CPU holds only when the caller asks
// for it.
inline constexpr const char kHelp[] =
    "usage: natjoin [OPTION]... [--] INPUT OUTPUT\n"
    "  or:  natjoin --csv|--tsv [OPTION]... [--] TABLE...\n"
    "Write INPUT to OUTPUT, then the natural join of the tables INPUT names; with\n"
    "--csv or --tsv, write the natural join of the TABLE files (CSV or TSV, also\n"
    "compressed). INPUT holds a query line such as q(orders, customers), then\n"
    "tables: a header line name(col type, ...) and rows of cells, texts in 'quotes'.\n"
    "\n"
    "  -q, --quiet          print no warnings;  --strict  exit 1 at any warning\n"
    "      --explain        after the run, show each join step's rows and the time\n"
    "      --left, --full   keep the rows that match nothing (SQL's LEFT, FULL JOIN)\n"
    "  -r, --result-only    write the result alone, without the copy of INPUT\n"
    "  -j, --threads=N      join on N threads (default: every CPU natjoin may use)\n"
    "      --csv, --tsv     every path is a CSV (or TSV) table file; the result too\n"
    "  -d, --delimiter=C    CSV delimiter for all files (a byte, tab); implies --csv\n"
    "  -o, --output=FILE    write to FILE (with table files: standard output)\n"
    "      --to=FORMAT      write the result alone as csv, tsv, jsonl or natjoin\n"
    "      --crlf           end CSV and TSV lines with CR LF\n"
    "      --progress       show progress also off a terminal; --no-progress: never\n"
    "      --on=COLS        join on these only (a,b);  --select=COLS  write these\n"
    "      --rename=T.C=NEW name column C of table T (a file's stem) NEW, first\n"
    "  -h, --help           this help; --version; - is stdin/stdout; -- ends options\n"
    "Exit status: 0 on success, warnings or not; 1 if a file cannot be read or\n"
    "written, or --strict met a warning; 2 if misused.\n"
    "Full documentation: man natjoin\n";
inline constexpr const char kUnknownOption[] = "unknown option '{}'";
// The option as typed comes first, the near name second; swapped, the text would propose the
// mistake. It is a text of its own because a "{}" cannot be left out when there is no near name.
inline constexpr const char kUnknownOptionSuggest[] = "unknown option '{}'; did you mean '{}'?";
inline constexpr const char kOutputPathMissing[] =
    "OUTPUT is missing after '{}': name a file, or '-' to write standard output";
// The option is a part, not fixed words, so that the text can name the spelling the user typed, -j
// or --threads.
inline constexpr const char kThreadsMissing[] = "option '{}' needs a number of threads";
// A number that is merely too large needs no error: usableThreads() clamps it, so 1000 on 8
// processors becomes min(4 * 8, 256) = 32 threads.
inline constexpr const char kThreadsInvalid[] =
    "invalid number of threads '{}': it must be a positive integer";
inline constexpr const char kDelimiterMissing[] = "option '{}' needs a delimiter";
// A quote and a line break already have a meaning in CSV, enclosing a field and ending a record,
// so neither could split fields too.
inline constexpr const char kDelimiterInvalid[] =
    "invalid delimiter '{}': it must be one byte (or tab), not a quote or a line break";
inline constexpr const char kOutputMissing[] = "option '{}' needs a file name";
inline constexpr const char kFormatMissing[] =
    "option '{}' needs a format: csv, tsv, jsonl or natjoin";
// The names of the formats are spelled out here, in kFormatMissing and in the --to line of kHelp;
// a new format has to be added to all three.
inline constexpr const char kFormatInvalid[] =
    "unknown format '{}': it must be csv, tsv, jsonl or natjoin";
inline constexpr const char kColumnsMissing[] = "option '{}' needs column names (COL[,COL...])";
inline constexpr const char kColumnsEmpty[] = "an empty list of columns: give COL[,COL...]";
inline constexpr const char kRenameMissing[] = "option '{}' needs TABLE.COLUMN=NEW";
// Speaks of the argument's form alone, as for "orders.id=", whose NEW is empty. Whether the table
// and the column exist is known only after the tables are read, and the next two texts tell of
// that.
inline constexpr const char kRenameInvalid[] =
    "invalid --rename '{}': it must be TABLE.COLUMN=NEW, NEW not empty";
// Once the tables are read: --rename's argument, the table, the column; a near name.
inline constexpr const char kRenameNoTable[] = "--rename '{}': no table is named '{}'";
// For the argument a.x=y the parts are "a.x=y", "a" and "x", in that order.
inline constexpr const char kRenameNoColumn[] = "--rename '{}': table '{}' has no column '{}'";
// The names meant are those of the result's CSV header, after the renames: the second of two
// columns "a" is selected as "a_2".
inline constexpr const char kSelectNoColumn[] = "--select: the result has no column '{}'";
// Begins with its own separator, so that it can follow a finished message directly.
inline constexpr const char kDidYouMean[] = "; did you mean '{}'?";
// A table file given as a natjoin INPUT: its kind ("CSV", "TSV"), the command meant.
inline constexpr const char kTableFileAsInput[] =
    "looks like a {} file, not a natjoin file: its first line names no table, so nothing is "
    "written; to join table files, run: {}";
// Follows the article "a" in kTableFileAsInput, which a kind beginning with a vowel sound would
// not fit.
inline constexpr const char kCsvKind[] = "CSV";
inline constexpr const char kTsvKind[] = "TSV";
// A stream is used up by its first reading, so a second '-' would find nothing left to read.
inline constexpr const char kStdinTwice[] = "standard input ('-') can be read as one table only";
inline constexpr const char kOutOfMemory[] = "memory exhausted";
// When a mapped file is cut short, its pages past the new end can no longer be read, and touching
// one raises SIGBUS; this text tells the user the cause.
inline constexpr const char kInputShrank[] = "file shrank while natjoin read it";
inline constexpr const char kBadGzip[] = "not valid gzip data";
inline constexpr const char kBadZstd[] = "not valid zstd data";
inline constexpr const char kTruncatedCompressed[] = "compressed data ends too soon";
inline constexpr const char kNoGzip[] =
    "compressed with gzip, which this build of natjoin cannot read";
inline constexpr const char kNoZstd[] =
    "compressed with zstd, which this build of natjoin cannot read";
inline constexpr const char kBadBzip2[] = "not valid bzip2 data";
inline constexpr const char kBadXz[] = "not valid xz data";
inline constexpr const char kNoBzip2[] =
    "compressed with bzip2, which this build of natjoin cannot read";
inline constexpr const char kNoXz[] = "compressed with xz, which this build of natjoin cannot read";
// The part is one of the two byte orders below. The command need not name it, as iconv's plain
// UTF-16 takes the order from a byte order mark.
inline constexpr const char kUtf16[] =
    "text in UTF-16 ({}), which natjoin does not read: convert it to UTF-8 first "
    "(iconv -f UTF-16 -t UTF-8)";
inline constexpr const char kLittleEndian[] = "little-endian";
inline constexpr const char kBigEndian[] = "big-endian";
inline constexpr const char kCannotWriteGzip[] =
    "this build of natjoin cannot write gzip: name the file without '.gz' for plain text";
inline constexpr const char kCannotWriteZstd[] =
    "this build of natjoin cannot write zstd: name the file without '.zst' for plain text";
inline constexpr const char kUnknownFailure[] = "the run ended on an unknown failure";
inline constexpr const char kRunStopped[] = "the run was asked to stop";
inline constexpr const char kProgram[] = "natjoin";
inline constexpr const char kStdout[] = "standard output";
inline constexpr const char kStdin[] = "standard input";

// Warnings: "natjoin: INPUT:LINE: warning: TEXT", or "natjoin: warning: TEXT".
inline constexpr const char kWarning[] = "warning: ";
inline constexpr const char kIgnoredArgument[] = "an argument after OUTPUT is ignored: '{}'";
// The count comes first, then the argument: with x, y and z left over it reads "3 arguments after
// OUTPUT are ignored, the first 'x'". One leftover has its own text, since noun and verb change.
inline constexpr const char kIgnoredArguments[] =
    "{} arguments after OUTPUT are ignored, the first '{}'";
inline constexpr const char kUnknownTable[] = "no table is named '{}': the query skips it";
inline constexpr const char kUnknownTableSuggest[] =
    "no table is named '{}': the query skips it; did you mean '{}'?";
// The second part is a count with its noun, not a bare number, and the third a line number. A
// table without rows takes the next text, which spares the reader a count of nothing.
inline constexpr const char kDuplicateTable[] =
    "table '{}' is defined again: this one is skipped with its {}; the first one is at line {}";
inline constexpr const char kDuplicateTableEmpty[] =
    "table '{}' is defined again: this one is skipped; the first one is at line {}";
inline constexpr const char kBadHeaderNoOpen[] = "line '{}' opens a table but has no \"(\"";
// This and the hint below are tails: each begins with its own punctuation, so it can be set
// straight after a header message.
inline constexpr const char kBadHeaderTook[] = ": it took {} from table '{}'";
inline constexpr const char kBadHeaderHint[] = " (a row line begins with a digit or a quote)";
inline constexpr const char kBadHeaderNoClose[] =
    "header line '{}' has no \")\": its columns run to the end of the line";
// Both parts are whole phrases that bring their own quotes, such as kTable or kSoFar filled in, so
// none stand here.
inline constexpr const char kNoSharedColumn[] =
    "{} and {} share no column: every pair of rows matches";
// After the product or the rows, a column of each side whose names nearly agree.
inline constexpr const char kNoSharedColumnNear[] = "; did you mean to join '{}' with '{}'?";
// After it, the rows the step gives, where they are known before the join.
inline constexpr const char kNoSharedProduct[] = " ({} x {} = {})";
inline constexpr const char kNoSharedEach[] = " ({} for each row so far)";
// Both counts bring their nouns, so that one of either reads right: "has 1 cell for its 4
// columns".
inline constexpr const char kCellCount[] = "a row of table '{}' has {} for its {}";
inline constexpr const char kOpenQuote[] =
    "a text cell in a row of table '{}' has no closing quote: it runs to the end of the line";
// The tab stays part of the cell's value, so the cell does not match the same text without it.
inline constexpr const char kTab[] =
    "cell '{}' of table '{}' begins or ends with a tab, which is not trimmed";
inline constexpr const char kStrayQuote[] =
    "a field of table '{}' holds a double quote that neither opens nor closes it: the quote is "
    "kept as text";
// Inside quotes, delimiters and line breaks are text, so every record after the opening quote ends
// up in this one field.
inline constexpr const char kUnclosedQuote[] =
    "a quoted field of table '{}' opens at line {} and never closes: it runs to the end of the "
    "file";
inline constexpr const char kEmptyColumnName[] = "column {} of table '{}' has no name";
inline constexpr const char kRepeatedColumnName[] = "table '{}' names column '{}' more than once";
inline constexpr const char kEmptyFile[] = "the file of table '{}' is empty: no columns, no rows";
// The same letter in two encodings then does not match: "é" is the byte E9 in Latin-1, but C3 A9
// in UTF-8.
inline constexpr const char kInvalidUtf8[] =
    "table '{}' is not valid UTF-8 from this line on: its bytes are compared as they are";
inline constexpr const char kCarriageReturnLines[] =
    "the lines of table '{}' end with a carriage return alone (old Mac line ends): the file is "
    "read as one line; convert them to LF";
// The second part is kWarningWord for one and kWarningsWord otherwise. The two texts after this
// one are for warnings that have no table to name.
inline constexpr const char kMoreWarnings[] = "{} more {} of this kind for table '{}'";
inline constexpr const char kMoreWarningsQuery[] = "{} more {} of this kind for the query line";
inline constexpr const char kMoreWarningsFirst[] = "{} more {} of this kind before the first table";
inline constexpr const char kStrict[] = "{} with --strict, so {} is not written";

// The parts of the texts above and below.
inline constexpr const char kTable[] = "table '{}'";
inline constexpr const char kTableRows[] = "table '{}' ({})";
inline constexpr const char kSoFar[] = "the result so far";
inline constexpr const char kSoFarRows[] = "the result so far ({})";
// In each pair from here to kWarnings the singular has no "{}" and takes no part; zero goes with
// the plural.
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
// Ends a shortened list: with two names shown of six, "a, b and 4 more".
inline constexpr const char kMoreColumns[] = " and {} more";

// --explain: "natjoin: explain: TEXT".
inline constexpr const char kExplain[] = "explain: ";
inline constexpr const char kExplainNoQuery[] = "the query line names no table: no result";
inline constexpr const char kExplainFirst[] = "first table '{}': {}";
inline constexpr const char kExplainFirstMissing[] =
    "no table is named '{}', the first in the query: the result starts empty";
// Filled in, it reads "join 1: table 'a' (20 rows) and table 'b' (5 rows) on id: 18 rows"; the
// next text drops the part for the columns and so takes four.
inline constexpr const char kExplainStep[] = "join {}: {} and {} on {}: {}";
inline constexpr const char kExplainStepNoShared[] = "join {}: {} and {}, no shared column: {}";
// Follows a step's line and points to rows lost to spelling alone, such as "Paris" against "
// paris".
inline constexpr const char kExplainLoose[] =
    "; {} of the left side would match ignoring letter case and surrounding spaces";
inline constexpr const char kExplainTotal[] = "result: {} in {} s";
inline constexpr const char kExplainTime[] = "done in {} s";
inline constexpr const char kExplainSplitFound[] =
    "table '{}': fields split by {}, as its header and first records agree";
inline constexpr const char kExplainSplitNone[] =
    "table '{}': fields split by {}, as none of ',', ';', tab and '|' splits its header and "
    "first records alike";
inline constexpr const char kExplainSplitGiven[] = "table '{}': fields split by {}, as -d says";
inline constexpr const char kExplainSplitTsv[] = "table '{}': TSV, fields split by tab";
// A tab between quotes would look like blank space, so it is named by this word and other
// delimiters are shown through kDelimiterShown. Either goes whole into the split texts above,
// which therefore add no quotes.
inline constexpr const char kDelimiterTab[] = "tab";
inline constexpr const char kDelimiterShown[] = "'{}'";

// natjoin --version: the version, then what the build uses, named as in the
// README's "Other systems".
inline constexpr const char kVersion[] = "natjoin {}\n";
inline constexpr const char kFeatures[] = "features: {}\n";
inline constexpr const char kFeatureSeparator[] = ", ";
inline constexpr const char kFeatureThreads[] = "threads";
inline constexpr const char kFeatureSse2[] = "SSE2";
inline constexpr const char kFeatureCopyFileRange[] = "copy_file_range";
inline constexpr const char kFeatureAffinity[] = "sched_getaffinity";
inline constexpr const char kFeatureMapPopulate[] = "MAP_POPULATE";
inline constexpr const char kFeatureGiveBack[] = "MADV_DONTNEED";
inline constexpr const char kFeatureTmpfile[] = "O_TMPFILE";
inline constexpr const char kFeatureRenameExchange[] = "RENAME_EXCHANGE";
inline constexpr const char kFeatureGzip[] = "gzip";
inline constexpr const char kFeatureZstd[] = "zstd";
inline constexpr const char kFeatureBzip2[] = "bzip2";
inline constexpr const char kFeatureXz[] = "xz";
inline constexpr const char kFeaturePortable[] = "portable (POSIX calls only)";
// The progress line on standard error, "natjoin: TEXT".
inline constexpr const char kProgressReading[] = "reading the tables";
// The percent sign is plain text and is not doubled as in a printf format. A percentage needs a
// known total; the next text does without one.
inline constexpr const char kProgressJoined[] = "{}% joined";
inline constexpr const char kProgressRead[] = "{} of the first table joined";
inline constexpr const char kProgressWritten[] = "{} written";
inline constexpr const char kProgressRate[] = ", {}/s";
// Unlike kProgressRate, it brings no separator, so the code that adds it to the line has to supply
// one.
inline constexpr const char kProgressLeft[] = "{} left";

}  // namespace natjoin::messages
