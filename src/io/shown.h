// Texts from the input or the command line made safe to print on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace natjoin::io {

// Names and cells longer than this, once escaped, are cut and end in "...".
inline constexpr std::size_t kShownLength = 60;

// `text` with every byte a terminal might act on written as a C escape: \\,
// \t, \n, \r, and \xHH for other control bytes (below 0x20, 0x7f), the C1
// controls U+0080-U+009F, and bytes that are not valid UTF-8. Cut after `limit`
// characters, a character or an escape counting one a byte it shows; only what
// is shown is read, so a cell of a gigabyte costs no more than a short one.
std::string shown(std::string_view text, std::size_t limit = kShownLength);

// A path as messages show it: escaped, never cut.
inline std::string shownPath(std::string_view path) { return shown(path, std::string_view::npos); }

}  // namespace natjoin::io
