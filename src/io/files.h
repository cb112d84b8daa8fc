// The process's files: reading an input whole, writing an output to a descriptor.
#pragma once

#include <streambuf>
#include <string>

namespace natjoin::io {

// Reads the whole file at `path` ("-" is standard input) into `text`.
// Returns 0, or the errno of the failure.
int readFile(const std::string& path, std::string& text);

// An unbuffered stream buffer over a file descriptor that keeps the errno of
// its first failed write, for the message that reports it.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd) {}
  int error() const { return error_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  int fd_;
  int error_ = 0;
};

}  // namespace natjoin::io
