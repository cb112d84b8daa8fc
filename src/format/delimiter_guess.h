// Finding a CSV file's delimiter from its first records, for files read without -d.
#pragma once

#include <cstddef>
#include <string_view>

namespace natjoin::format {

// The delimiters looked for, in the order that breaks a tie.
inline constexpr char kGuessedDelimiters[] = {',', ';', '\t', '|'};
// The header and at most this many records after it are looked at...
inline constexpr std::size_t kGuessRecords = 20;
// ...within the file's first bytes, a record cut at the end of them left out.
inline constexpr std::size_t kGuessBytes = std::size_t{64} << 10;

struct DelimiterGuess {
  char delimiter = ',';
  bool found = false;  // false: no delimiter was consistent, so ','
};

// Splitting the file as CSV does (quotes, "", line breaks in quotes, LF or
// CR LF, empty lines skipped, a byte-order mark left out), a delimiter is
// consistent when the header gives n >= 2 fields and at least half of the
// records looked at give n too; of those, one that every record agrees with
// wins, then the most fields, then the order of kGuessedDelimiters; ',' when
// none is consistent. Reads only the first kGuessBytes of `file`.
DelimiterGuess guessDelimiter(std::string_view file);

}  // namespace natjoin::format
