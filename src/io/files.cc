#include "io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "huge_pages.h"

namespace natjoin::io {

Text::~Text() {
  if (data_) HugePageAllocator<char>().deallocate(data_, capacity_);
}

void Text::reserve(std::size_t capacity) {
  char* bigger = HugePageAllocator<char>().allocate(capacity);
  if (data_) {
    std::memcpy(bigger, data_, size_);
    HugePageAllocator<char>().deallocate(data_, capacity_);
  }
  data_ = bigger;
  capacity_ = capacity;
}

int readFile(const std::string& path, Text& text) {
  const bool stdinput = path == "-";
  int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  std::size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::size_t>(st.st_size);
  text.reserve(size + 1);  // one byte more, so the end is seen without a second pass
  int error = 0;
  for (;;) {
    if (text.size_ == text.capacity_) text.reserve(text.capacity_ * 2 + 65536);
    ssize_t got = ::read(fd, text.data_ + text.size_, text.capacity_ - text.size_);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    text.size_ += static_cast<std::size_t>(got);
  }
  if (!stdinput) ::close(fd);
  return error;
}

std::streamsize FdBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = n < skip_ ? n : skip_;
  skip_ -= done;
  while (done < n && error_ == 0) {
    ssize_t put = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
    if (put < 0) {
      if (errno != EINTR) error_ = errno;
      continue;
    }
    done += put;
  }
  return done;
}

FdBuf::int_type FdBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

}  // namespace natjoin::io
