// The bytes of an input that cannot be mapped (a pipe, standard input, a
// compressed file's text once decompressed), gathered as they are read: in
// memory while they are few, past that in a file of no name in the temporary
// folder, which is then mapped. So such an input of any length is read, cut
// and joined as a regular file is, its pages given back as they are read.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "io/compressed.h"
#include "io/error.h"
#include "io/fd.h"
#include "io/files.h"

namespace natjoin::io {

class Spool final : public DecodedText {
 public:
  // A quarter of what is mapped at once: the most a spool holds beside the
  // input it is decoded from before it writes to a file.
  static constexpr std::size_t kInMemory = kMappedAtOnce / 4;
  // Every byte in memory: for a text read once, whose pages a file would
  // not give back sooner (a table file, parsed into rows of its own).
  static constexpr std::size_t kAllInMemory = ~std::size_t{0};
  // How a text read as `mapping` says is gathered.
  static constexpr std::size_t inMemoryFor(Mapping mapping) {
    return mapping == Mapping::kUsual ? kInMemory : kAllInMemory;
  }

  // Bytes past `inMemory` go to a file ($TMPDIR, else /tmp). Where no such
  // file can be made or written, every byte stays in memory.
  explicit Spool(std::size_t inMemory = kInMemory) : inMemory_(inMemory) {}

  // Where the next bytes go: never empty. Throws std::bad_alloc.
  std::span<char> room() override;
  // Takes `n` bytes written at the front of room(). Throws std::bad_alloc.
  void took(std::size_t n) override;
  // Makes room ahead for `bytes` more where they would all be held in memory,
  // so that the buffer is not copied as it grows. A hint: room that cannot be
  // had is not made.
  void expect(std::size_t bytes) override;
  // Hands every byte taken to `text`, in place of what it held: mapped from
  // the file, or held in memory. kRead, about no path, when the file's bytes
  // could not be read back. Throws std::bad_alloc.
  Error into(Text& text);

 private:
  // Writes the bytes held to a new file, and holds a buffer of kWriteBytes
  // from then on; leaves them held where there is no file to write.
  void spill();
  // Writes [data_, data_ + size_) after the bytes in the file; false, the
  // file given up and its bytes read back into memory, where it cannot.
  bool flush();
  // Reads the file's bytes back into memory and gives the file up.
  void unspill();
  void grow(std::size_t capacity);

  static constexpr std::size_t kWriteBytes = std::size_t{1} << 20;
  std::size_t inMemory_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0, capacity_ = 0;
  Fd file_;
  std::size_t written_ = 0;  // the bytes in the file
  bool noFile_ = false;      // a file could not be made or written: memory only
  int failed_ = 0;           // the errno of a file that could not be read back
};

}  // namespace natjoin::io
