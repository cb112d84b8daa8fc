// The process's files: reading an input whole, writing an output to a descriptor.
#pragma once

#include <streambuf>
#include <string>

#include "huge_pages.h"

namespace natjoin::io {

// An input held whole in memory, on huge pages where the system offers them:
// a large input then costs a few page faults rather than one per 4 KiB.
using Text = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;

// Reads the whole file at `path` ("-" is standard input) into `text`.
// Returns 0, or the errno of the failure.
int readFile(const std::string& path, Text& text);

// An unbuffered stream buffer over a file descriptor that keeps the errno of
// its first failed write, for the message that reports it. The first `skip`
// bytes are taken without being written: the file already holds them.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd, std::streamsize skip = 0) : fd_(fd), skip_(skip) {}
  int error() const { return error_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  int fd_;
  std::streamsize skip_;
  int error_ = 0;
};

}  // namespace natjoin::io
