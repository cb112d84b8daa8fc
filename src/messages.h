// Every text the tool shows its user.
#pragma once

namespace natjoin::messages {

inline constexpr const char kUsage[] = "usage: natjoin [--] INPUT OUTPUT\n";
inline constexpr const char kTryHelp[] = "Try 'natjoin --help' for more information.\n";
inline constexpr const char kHelp[] =
    "usage: natjoin [--] INPUT OUTPUT\n"
    "Write INPUT to OUTPUT, then the natural join of the tables that INPUT names.\n"
    "\n"
    "INPUT holds a query line such as q(orders, customers), then tables: a header\n"
    "line name(col type, ...) and rows of comma-separated cells, texts in 'quotes'.\n"
    "\n"
    "  -            as INPUT reads standard input, as OUTPUT writes standard output\n"
    "  --           ends the options, so INPUT and OUTPUT may begin with -\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 if a file cannot be read or written, 2 if misused.\n"
    "Full documentation: man natjoin\n";
inline constexpr const char kUnknownOption[] = "unknown option";
inline constexpr const char kOutOfMemory[] = "memory exhausted";
inline constexpr const char kInputShrank[] = "file shrank while natjoin read it";
inline constexpr const char kProgram[] = "natjoin";
inline constexpr const char kStdout[] = "standard output";

}  // namespace natjoin::messages
