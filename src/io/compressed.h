// Table files and inputs as their first bytes tell them: kept compressed
// (gzip, zstd, bzip2, xz), or text in an encoding natjoin does not read; and
// the compression an output's name asks for.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "io/error.h"

namespace natjoin::io {

enum class Compression { kNone, kGzip, kZstd, kBzip2, kXz };

// What the first bytes of `bytes` say they are.
Compression compressionOf(std::string_view bytes);

// Where decompress() writes a text: room for its next bytes, then how many it
// wrote there.
class DecodedText {
 public:
  // Room for at least one more byte. May throw std::bad_alloc.
  virtual std::span<char> room() = 0;
  // Takes `n` bytes written at the front of room().
  virtual void took(std::size_t n) = 0;
  // A hint that about `bytes` more are to come (what the file says it holds).
  virtual void expect(std::size_t bytes) { static_cast<void>(bytes); }

 protected:
  ~DecodedText() = default;
};

// Appends the decompressed `bytes` (as they are, for kNone) to `out`. Returns
// no error, or why it could not (kCorrupt: the data is damaged;
// kUnsupported: this build cannot read it; kOutOfMemory), about no path: the
// caller names the file. `decoded`, when given, is handed the bytes decoded
// so far a few MiB at a time, so that their pages can be given back.
Error decompress(std::string_view bytes, Compression compression, DecodedText& out,
                 const std::function<void(std::string_view)>& decoded = {});
// The same into a string.
Error decompress(std::string_view bytes, Compression compression, std::string& out);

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
