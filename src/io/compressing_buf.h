// An output written compressed: gzip or zstd at a fast level, in front of the
// stream buffer that writes the file.
#pragma once

#include <memory>
#include <streambuf>
#include <vector>

#include "io/compressed.h"

namespace natjoin::io {

// A stream buffer that compresses the bytes it takes and hands the compressed
// bytes to another stream buffer, a large block at a time. Unbuffered itself:
// what a write gives is taken into the compressor at once. A write fails once
// the buffer below takes fewer bytes than it was given (it keeps the errno).
class CompressingBuf : public std::streambuf {
 public:
  CompressingBuf();
  CompressingBuf(const CompressingBuf&) = delete;
  CompressingBuf& operator=(const CompressingBuf&) = delete;
  ~CompressingBuf() override;

  // Compresses with `compression` into `out` from now on, a new stream with
  // nothing written yet; zstd on `threads` threads of its own when more than
  // one (the same bytes on any number above one). False when this build
  // cannot write `compression`.
  bool reset(std::streambuf* out, Compression compression, unsigned threads = 1);
  // Ends the compressed stream and hands over its last bytes. False when a
  // write below failed or the compressor could not go on (then error()).
  bool finish();
  // ENOMEM when the compressor ran out of memory, EIO when it failed
  // otherwise; 0 when it did not (a failed write below keeps its own errno).
  int error() const { return error_; }

  // One compression library behind one interface (compressing_buf.cc).
  struct Codec;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  // Feeds `size` bytes to the compressor, ending the stream when `end`.
  bool pump(const char* data, std::size_t size, bool end);
  bool drain();  // hands the block's bytes to `out_`

  std::unique_ptr<Codec> codec_;
  std::streambuf* out_ = nullptr;
  std::vector<char> block_;
  std::size_t used_ = 0;  // compressed bytes in block_ not yet handed over
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace natjoin::io
