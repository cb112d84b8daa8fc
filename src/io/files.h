// The process's files: reading an input whole, writing an output to a descriptor.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <string_view>

namespace natjoin::io {

// An input held whole in memory, on huge pages where the system offers them:
// a large input then costs a few page faults rather than one per 4 KiB. The
// buffer is not zero-filled first: read() is the first to touch its pages.
class Text {
 public:
  Text() = default;
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text();

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  operator std::string_view() const { return std::string_view(data_, size_); }

 private:
  friend int readFile(const std::string& path, Text& text);
  void reserve(std::size_t capacity);  // keeps the bytes read so far

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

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
