// Table files and inputs as their first bytes tell them: kept compressed
// (gzip, zstd, bzip2, xz), or text in an encoding natjoin does not read; and
// the compression an output's name asks for.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "io/error.h"

namespace natjoin::io {

enum class Compression { kNone, kGzip, kZstd, kBzip2, kXz };

// What the first bytes of `bytes` say they are.
Compression compressionOf(std::string_view bytes);

// Appends the decompressed `bytes` to `out`. Returns no error, or why it could
// not (kCorrupt: the data is damaged; kUnsupported: this build cannot read
// it; kOutOfMemory), about no path: the caller names the file.
Error decompress(std::string_view bytes, Compression compression, std::string& out);

// The decompressed size `bytes` says it has, when it says one (else 0): a zstd
// frame's content size, a gzip member's last four bytes (its size mod 2^32).
// Only a hint for the room reserved: a file of several frames or members says
// the first's or the last's, and a damaged one anything, so it is capped at
// what deflate can give (about 1032 bytes a byte).
std::size_t expectedSize(std::string_view bytes, Compression compression);

// Empty, or why this build cannot read `compression` (kNone it always can).
std::string cannotRead(Compression compression);

// A compressed text decoded a piece at a time, its streams (gzip members, zstd
// frames, bzip2 or xz streams) one after another: decompress() hands it a whole
// buffer, StreamReader a file's bytes as they are read.
class Decoder {
 public:
  enum class State {
    kMore,       // call again
    kNeedInput,  // `in` is all taken and the text goes on (never when `last`)
    kEnd,        // the text ended where the input did
    kFailed,     // why() says why, after the bytes written in this call
  };
  Decoder() = default;
  Decoder(const Decoder&) = delete;  // the libraries' states point back at their owner
  Decoder& operator=(const Decoder&) = delete;
  virtual ~Decoder() = default;

  // One step of the library: decodes from the front of `in`, dropping what it
  // took, into the `room` bytes at `out` (room > 0), and sets `made` to the count
  // written. `last`: no input follows `in`.
  virtual State decode(std::string_view& in, bool last, char* out, std::size_t room,
                       std::size_t& made) = 0;
  const std::string& why() const { return why_; }

 protected:
  State fail(std::string why) {
    why_ = std::move(why);
    return State::kFailed;
  }

 private:
  std::string why_;
};

// A decoder of `compression`: null for kNone, or when cannotRead() says why.
std::unique_ptr<Decoder> decoderOf(Compression compression);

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
