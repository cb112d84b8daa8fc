// Every text the tool shows its user.
#pragma once

namespace natjoin::messages {

inline constexpr const char kUsage[] = "usage: natjoin INPUT OUTPUT\n";
inline constexpr const char kTryHelp[] = "Try 'natjoin --help' for more information.\n";
inline constexpr const char kHelp[] =
    "usage: natjoin INPUT OUTPUT\n"
    "Join the tables named on INPUT's query line and write INPUT, then the result, to OUTPUT.\n"
    "\n"
    "INPUT holds a query line such as q(orders, customers), then tables: a header\n"
    "line name(col type, ...) followed by rows of comma-separated cells, texts in 'quotes'.\n"
    "\n"
    "  -            as INPUT reads standard input, as OUTPUT writes standard output\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written, 2 for bad usage.\n"
    "Full documentation: man natjoin\n";
inline constexpr const char kUnknownOption[] = "unknown option";
inline constexpr const char kOutOfMemory[] = "memory exhausted";
inline constexpr const char kProgram[] = "natjoin";
inline constexpr const char kStdout[] = "standard output";

}  // namespace natjoin::messages
