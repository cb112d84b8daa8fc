// Table files and inputs as their first bytes tell them: kept compressed
// (gzip, zstd, bzip2, xz), or text in an encoding natjoin does not read; and
// the compression an output's name asks for.
#pragma once

#include <string>
#include <string_view>

#include "io/error.h"

namespace natjoin::io {

enum class Compression { kNone, kGzip, kZstd, kBzip2, kXz };

// What the first bytes of `bytes` say they are.
Compression compressionOf(std::string_view bytes);

// Appends the decompressed `bytes` to `out`. Returns no error, or why it could
// not (kCorrupt: the data is damaged; kUnsupported: this build cannot read
// it; kOutOfMemory), about no path: the caller names the file.
Error decompress(std::string_view bytes, Compression compression, std::string& out);

// Why text that begins as `bytes` do cannot be read (kUnreadable: a UTF-16
// byte-order mark), or no error: such a file would otherwise be read as bytes
// that mean nothing. About no path, as decompress().
Error unreadableText(std::string_view bytes);

// The compression an output named `path` is written with: gzip for a name
// ending in ".gz", zstd for ".zst"; none for standard output ("-") and any other name.
Compression outputCompression(std::string_view path);

// No error, or why this build cannot write `compression` (kUnsupported, about
// no path; kNone it always can).
Error cannotWrite(Compression compression);

}  // namespace natjoin::io
