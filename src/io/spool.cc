#include "io/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "debug_assert.h"
#include "io/retry.h"

namespace natjoin::io {

namespace {

// A new file of no name in the temporary folder, open to read and write; or none.
Fd newNamelessFile() {
  const char* given = std::getenv("TMPDIR");
  const std::string folder = given && *given ? given : "/tmp";
#ifdef NATJOIN_HAVE_O_TMPFILE
  if (Fd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)); fd) return fd;
#endif
  // Named for the moment between its making and its removal.
  std::string name = folder + "/.natjoin-input-XXXXXX";
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (fd) ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::span<char> Spool::room() {
  if (size_ == capacity_) {
    if (!file_ && !noFile_ && size_ >= inMemory_) spill();
    if (file_) flush();
    if (size_ == capacity_) {
      std::size_t more = std::max<std::size_t>(capacity_ * 2, std::size_t{1} << 16);
      // Held in memory up to inMemory_ exactly, however expect() sized the buffer.
      if (!file_ && !noFile_ && capacity_ < inMemory_) more = std::min(more, inMemory_);
      grow(more);
    }
  }
  NATJOIN_ASSERT(size_ < capacity_);
  return {data_.get() + size_, capacity_ - size_};
}

void Spool::took(std::size_t n) {
  NATJOIN_ASSERT(n <= capacity_ - size_);
  size_ += n;
}

void Spool::expect(std::size_t bytes) {
  constexpr std::size_t kSpare = std::size_t{64} << 10;  // so that the end is seen with room left
  if (file_ || size_ > inMemory_ || bytes > inMemory_ - size_) return;
  if (bytes > ~std::size_t{0} - size_ - kSpare) return;
  if (size_ + bytes + kSpare <= capacity_) return;
  try {
    grow(size_ + bytes + kSpare);
  } catch (const std::bad_alloc&) {  // a size a damaged file says: the bytes it holds tell
  }
}

void Spool::grow(std::size_t capacity) {
  std::unique_ptr<char[]> bigger(new char[capacity]);  // not cleared: the reads fill it
  if (size_ != 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

void Spool::spill() {
  file_ = newNamelessFile();
  if (!file_) {
    noFile_ = true;
    return;
  }
  if (!flush()) return;
  // The bytes held are in the file: a small buffer stands in for them.
  data_.reset(new char[kWriteBytes]);
  capacity_ = kWriteBytes;
}

bool Spool::flush() {
  NATJOIN_ASSERT(file_);
  std::size_t done = 0;
  while (done < size_) {
    const ssize_t put =
        retryOnEintr([&] { return ::write(file_.get(), data_.get() + done, size_ - done); });
    if (put <= 0) {  // a full or failing folder: the bytes go back to memory
      std::memmove(data_.get(), data_.get() + done, size_ - done);
      size_ -= done;
      written_ += done;
      unspill();
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  written_ += done;
  size_ = 0;
  return true;
}

void Spool::unspill() {
  const std::size_t total = written_ + size_;
  std::unique_ptr<char[]> all(new char[std::max(total * 2, std::size_t{1} << 16)]);
  std::size_t got = 0;
  while (got < written_) {
    const ssize_t n = retryOnEintr([&] {
      return ::pread(file_.get(), all.get() + got, written_ - got, static_cast<off_t>(got));
    });
    if (n <= 0) {
      failed_ = n < 0 ? errno : EIO;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (size_ != 0) std::memcpy(all.get() + written_, data_.get(), size_);
  capacity_ = std::max(total * 2, std::size_t{1} << 16);
  data_ = std::move(all);
  size_ = total;
  written_ = 0;
  file_.reset();
  noFile_ = true;
}

Error Spool::into(Text& text) {
  if (file_ && flush()) {
    if (written_ != 0 && text.map(file_, written_, false)) return {};
    unspill();
  }
  if (failed_ != 0) return Error(Error::Kind::kRead, failed_);
  text.drop();
  text.size_ = size_;
  text.capacity_ = capacity_;
  text.data_ = data_.release();
  return {};
}

}  // namespace natjoin::io
