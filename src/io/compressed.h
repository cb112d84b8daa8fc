// Table files and inputs kept compressed: gzip and zstd, told by their first bytes.
#pragma once

#include <string>
#include <string_view>

namespace natjoin::io {

enum class Compression { kNone, kGzip, kZstd };

// What the first bytes of `bytes` say they are.
Compression compressionOf(std::string_view bytes);

// Appends the decompressed `bytes` to `out`. Returns empty, or why it could
// not (the data is damaged, or this build cannot read it).
std::string decompress(std::string_view bytes, Compression compression, std::string& out);

}  // namespace natjoin::io
