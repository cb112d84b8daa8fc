// Checking that a file's bytes are UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace natjoin::format {

// The offset of the first byte of `text` that is not part of a valid UTF-8
// sequence (overlong forms, surrogates and values past U+10FFFF are not), or
// text.size() when all of it is valid.
std::size_t firstInvalidUtf8(std::string_view text);

// The length of the valid UTF-8 sequence that begins at text[0], or 0.
std::size_t utf8SequenceAt(std::string_view text);

}  // namespace natjoin::format
