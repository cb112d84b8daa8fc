// A file's bytes a piece at a time, decompressed as they are read when the
// file is compressed: an input read in bounded memory instead of whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "io/compressed.h"

namespace natjoin::io {

// A regular file or standard input ("-") read with read(2); a compressed one
// (known by its first bytes, as compressionOf() knows them) decompressed as it
// is read. It holds an input buffer of kBufferSize bytes and the library's own
// state, never the whole file.
class StreamReader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

  StreamReader() = default;
  StreamReader(StreamReader&& other) noexcept;
  StreamReader& operator=(StreamReader&& other) noexcept;
  ~StreamReader();  // closes the file it opened (standard input stays open)

  // Opens `path` ("-" is standard input) and reads its first bytes, to tell
  // its compression. Returns 0, or the errno of the failure.
  int open(const std::string& path);

  // Up to `size` bytes of the (decompressed) text into `to`; 0 at the end or
  // on failure (then why() is not empty). Blocks until at least one byte is
  // there or the end is reached; EINTR is retried.
  std::size_t read(char* to, std::size_t size);

  // Empty, or why reading failed: the texts decompress() gives (damaged data,
  // cut short, this build cannot read it), or strerror of a read error.
  const std::string& why() const { return why_; }
  // What the first bytes said.
  Compression compression() const { return compression_; }
  // Whether the path opened is a regular file (which the caller may read twice).
  bool regular() const { return regular_; }

 private:
  void close();
  // More of the file into the buffer, which decoding has emptied; false on a read error.
  bool refill();
  // read(2) into `to`, EINTR retried; the count, or -1 with why_ set.
  long readSome(char* to, std::size_t size);
  std::size_t decode(char* to, std::size_t size);

  int fd_ = -1;
  bool ownsFd_ = false;
  bool regular_ = false;
  bool atEof_ = false;  // read(2) said the file ended
  bool done_ = false;   // nothing more to give: the text ended, or reading failed
  Compression compression_ = Compression::kNone;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // the bytes read and not yet taken are [begin_, end_)
  std::size_t end_ = 0;
  std::unique_ptr<Decoder> decoder_;
  std::string pending_;  // a failure met after bytes still to be returned
  std::string why_;
};

}  // namespace natjoin::io
