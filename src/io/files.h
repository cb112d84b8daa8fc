// The process's files: reading an input whole, writing an output to a descriptor.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

#include "io/error.h"
#include "io/fd.h"

namespace natjoin::io {

// A regular file up to this size is mapped and read in at once; a larger one
// is read in as it is touched, and its pages can be given back, so that its
// size does not count in the memory a run takes.
inline constexpr std::size_t kMappedAtOnce = std::size_t{64} << 20;

// How a mapped file's pages are read in: at once up to kMappedAtOnce, for a
// text read more than once; or as they are touched, whatever its size, for
// one read once front to back by all threads, which then fault in its pages
// side by side (a file of 64 MB took 15 ms read in at once on one thread);
// kStreamed as kAsTouched, but a file that cannot be mapped is not read
// instead: the text stays empty, for the caller to read it a block at a time.
enum class Mapping { kUsual, kAsTouched, kStreamed };

// An input held whole in memory. A regular file is mapped: its bytes are used
// where the page cache holds them, with no copy and no fresh memory to clear
// (on star 2M, 0.2 s less in the benchmark's conditions). Other inputs are
// gathered by a Spool: a short one held in memory, a long one mapped from a
// file of its own.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  operator std::string_view() const { return std::string_view(data_, size_); }

  // Whether the bytes are mapped from the file `st` describes.
  bool mappedFrom(const struct stat& st) const {
    return mapped_ && st.st_dev == dev_ && st.st_ino == ino_;
  }
  bool mapped() const { return mapped_; }
  // Whether the mapped file is now shorter than the bytes mapped: some of
  // them were read as zeros, or not at all.
  bool shrank() const;
  // Copies mapped bytes into memory of their own, so that the file may be cut.
  void keepInMemory();
  // Holds `bytes` instead, in memory of its own, tied to no file any more.
  void replaceWith(std::string_view bytes);
  // Whether giveBack() does anything: the text is mapped page by page, being
  // too large to map at once (see kMappedAtOnce) or read once (Mapping).
  bool givesBack() const { return givesBack_; }
  // Whether a run on `threads` threads is to give the text back as it reads
  // it: it can, and it is larger than kMappedAtOnce and 2 MiB a thread more
  // (a streamed block's share). A page given back is faulted in twice (cut
  // into tables, then joined): on star 2M's 78 MB, 5-12% of the time on 15 threads.
  bool worthGivingBack(unsigned threads) const {
    return givesBack_ && size_ > kMappedAtOnce + (std::size_t{2} << 20) * (threads - 1);
  }
  // Gives back the pages that hold `part` (bytes of this text), as far as the
  // process holds them: read again from the file when touched, so that a run
  // that has read a stretch holds none of it. A hint, safe at any time and
  // from any thread; a no-op unless givesBack().
  void giveBack(std::string_view part) const;

 private:
  friend Error readFile(const std::string& path, Text& text, Mapping mapping);
  friend std::size_t copyInto(const Text& text, int fd);
  friend class Spool;
  void drop();  // gives back the memory or mapping and the file
  // Maps the first `size` bytes of `file` (from its start) as the text, in
  // place of what it held, and takes the file; read in at once with
  // `atOnce`, else as touched and given back. False, and nothing changed, if
  // it cannot be mapped.
  bool map(Fd& file, std::size_t size, bool atOnce);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
  bool givesBack_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  Fd file_;  // the mapped file, kept open for copyInto (standard input's a copy)
};

// Reads (or maps) the whole file at `path` ("-" is standard input) into `text`.
// Returns no error, or why not, about `path` (kOutOfMemory when its bytes do
// not fit). A mapped file that shrinks while natjoin runs raises SIGBUS when
// a byte past its new end is read.
Error readFile(const std::string& path, Text& text, Mapping mapping = Mapping::kUsual);

// Copies the bytes of a mapped text from its file into `fd` from offset 0, in
// the kernel (copy_file_range, else by pwrite from the mapping), and returns
// how many were copied: 0 when the text is not mapped or the system cannot
// copy between the two. The caller writes the rest from
// the text itself. `fd`'s file position is left alone. On ext4 this took 0.04 s for the 78 MB of
// star 2M where write(2) took 0.16-0.23 s unless the same memory had just been in use.
std::size_t copyInto(const Text& text, int fd);

// Writes `size` bytes at `offset` of `fd`; returns no error, or a kWrite about
// no path (the caller knows the file). Async-signal-safe: a roll back calls it.
Error writeAt(int fd, const char* data, std::size_t size, std::size_t offset);

// An unbuffered stream buffer over a file descriptor that keeps the errno of
// its first failed write, for the message that reports it. The first `skip`
// bytes are taken without being written: the file already holds them, or
// gets them apart. Once `*stop` is not 0, every write fails with EINTR. On a
// regular file it reserves the blocks ahead of its writes, a large step at a
// time (a fresh 594 MB file took 0.12 s instead of 0.17 s); release() hands
// back those past the end.
class FdBuf : public std::streambuf {
 public:
  FdBuf() = default;
  explicit FdBuf(int fd, std::streamsize skip = 0) { reset(fd, skip); }
  // Writes to `fd` from now on, with no error yet.
  void reset(int fd, std::streamsize skip, const std::atomic<int>* stop = nullptr);
  int error() const { return error_; }
  // Frees the blocks reserved past the last byte written: call it once the
  // output is complete, before the file is cut or closed.
  void release();

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  void reserveFor(std::size_t bytes);
  int fd_ = -1;
  std::streamsize skip_ = 0;
  const std::atomic<int>* stop_ = nullptr;
  int error_ = 0;
  bool reserves_ = false;  // a regular file, written where its offset stands
  bool placed_ = false;    // at_ read from the file's offset, at the first write
  off_t at_ = 0;           // the file offset of the next byte written
  off_t reserved_ = 0;     // blocks are reserved up to here
};

}  // namespace natjoin::io
