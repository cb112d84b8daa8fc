#include "io/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "debug_assert.h"
#include "io/retry.h"
#include "io/signals.h"
#include "io/spool.h"

namespace natjoin::io {

Text::~Text() { drop(); }

void Text::drop() {
  file_.reset();
  if (mapped_) {
    ::munmap(data_, size_);
  } else {
    delete[] data_;
  }
  mapped_ = false;
  givesBack_ = false;
  data_ = nullptr;
  dev_ = 0;
  ino_ = 0;
}

void Text::keepInMemory() {
  if (mapped_) replaceWith(*this);
}

bool Text::shrank() const {
  struct stat st;
  return mapped_ && ::fstat(file_.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) < size_;
}

void Text::replaceWith(std::string_view bytes) {
  char* own = new char[bytes.size() + 1];
  if (!bytes.empty()) std::memcpy(own, bytes.data(), bytes.size());
  drop();
  data_ = own;
  size_ = bytes.size();
  capacity_ = bytes.size() + 1;
}

bool Text::map(Fd& file, std::size_t size, bool atOnce) {
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return false;
  int flags = MAP_PRIVATE;  // read in as touched
#ifdef NATJOIN_HAVE_MAP_POPULATE
  if (atOnce) flags |= MAP_POPULATE;
#endif
  void* at = ::mmap(nullptr, size, PROT_READ, flags, file.get(), 0);
  if (at == MAP_FAILED) return false;
  drop();
  data_ = static_cast<char*>(at);
  size_ = size;
  mapped_ = true;
#ifdef NATJOIN_HAVE_MADV_DONTNEED
  givesBack_ = !atOnce;
#endif
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  file_ = std::move(file);
  return true;
}

void Text::giveBack(std::string_view part) const {
#ifdef NATJOIN_HAVE_MADV_DONTNEED
  if (!givesBack_ || part.empty()) return;
  NATJOIN_ASSERT(part.data() >= data_ && part.data() + part.size() <= data_ + size_);
  // A fault maps the pages around it that the page cache holds, in aligned
  // windows of 64 KiB (Linux's fault_around_bytes), neighbours' pages among
  // them: the part's windows are given back whole, so that none stays mapped.
  // A neighbour's page given back is only read in again.
  // Never past the mapping's own pages: the memory beyond may be another's.
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  static const std::uintptr_t window = std::max<std::uintptr_t>(page, 64 << 10);
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);  // on a page
  const auto end = (begin + size_ + page - 1) / page * page;
  const auto at = reinterpret_cast<std::uintptr_t>(part.data());
  const auto from = std::max(begin, at / window * window);
  const auto to = std::min(end, (at + part.size() + window - 1) / window * window);
  // The mapping is read-only, so nothing written is lost: its pages come back from the file.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)part;
#endif
}

Error readFile(const std::string& path, Text& text, Mapping mapping) {
  const bool stdinput = path == "-";
  Fd opened(stdinput ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!stdinput && !opened) return Error(Error::Kind::kOpen, errno, path);
  const int fd = stdinput ? STDIN_FILENO : opened.get();
  struct stat st;
  std::size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<std::size_t>(st.st_size);
  // A regular file read from its start is mapped; should that fail, it is read.
  // Standard input mapped is kept as a descriptor of its own, which the text may close.
  Fd kept = stdinput && size != 0 ? Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) : std::move(opened);
  if (size != 0 && kept && ::lseek(fd, 0, SEEK_CUR) == 0 &&
      text.map(kept, size, size <= kMappedAtOnce && mapping == Mapping::kUsual))
    return {};
  if (mapping == Mapping::kStreamed) return {};
  try {
    Spool spool(Spool::inMemoryFor(mapping));
    for (;;) {
      const std::span<char> room = spool.room();
      const ssize_t got = retryOnEintr([&] { return ::read(fd, room.data(), room.size()); });
      if (got < 0) return Error(Error::Kind::kRead, errno, path);
      if (got == 0) break;
      spool.took(static_cast<std::size_t>(got));
    }
    if (Error error = spool.into(text)) return std::move(error).about(path);
  } catch (const std::bad_alloc&) {
    return Error(Error::Kind::kOutOfMemory, 0, path);
  }
  return {};
}

std::size_t copyInto(const Text& text, int fd) {
  if (!text.mapped_) return 0;
#ifdef NATJOIN_HAVE_COPY_FILE_RANGE
  off_t from = 0;  // a text is mapped only when it is the file from its start
  off_t to = 0;
  std::size_t done = 0;
  while (done < text.size_) {
    const OutputWrite call;
    if (!call.open()) break;
    ssize_t got = ::copy_file_range(text.file_.get(), &from, fd, &to, text.size_ - done, 0);
    if (got < 0 && errno == EINTR) continue;  // through the gate again: it may say stop
    if (got <= 0) break;  // cannot copy (EXDEV, ENOSYS, EINVAL, ...), or the file got shorter
    done += static_cast<std::size_t>(got);
  }
  return done;
#else
  // No copy in the kernel here: the mapped bytes are written as they are, in
  // the same order as the kernel's copy, the input's bytes first.
  std::size_t done = 0;
  while (done < text.size_) {
    const OutputWrite call;
    if (!call.open()) break;
    ssize_t put = ::pwrite(fd, text.data_ + done, text.size_ - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;  // through the gate again: it may say stop
    if (put <= 0) break;  // the caller's write of the rest meets the error again and reports it
    done += static_cast<std::size_t>(put);
  }
  return done;
#endif
}

Error writeAt(int fd, const char* data, std::size_t size, std::size_t offset) {
  while (size != 0) {
    const ssize_t put =
        retryOnEintr([&] { return ::pwrite(fd, data, size, static_cast<off_t>(offset)); });
    if (put < 0) return Error(Error::Kind::kWrite, errno);
    data += put;
    size -= static_cast<std::size_t>(put);
    offset += static_cast<std::size_t>(put);
  }
  return {};
}

namespace {

// Blocks reserved at a time ahead of the writes: 64 MiB steps measured as
// fast as reserving the whole file at once.
constexpr off_t kReserveStep = off_t{64} << 20;

}  // namespace

void FdBuf::reset(int fd, std::streamsize skip, const std::atomic<int>* stop) {
  fd_ = fd;
  skip_ = skip;
  stop_ = stop;
  error_ = 0;
  reserves_ = false;
  placed_ = false;
  at_ = reserved_ = 0;
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(NATJOIN_PORTABLE)
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  reserves_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND);
#endif
}

void FdBuf::reserveFor(std::size_t bytes) {
#if defined(FALLOC_FL_KEEP_SIZE) && !defined(NATJOIN_PORTABLE)
  if (!placed_) {
    // Where the writes start is known at the first: the owner may move the
    // offset past bytes it writes apart after handing the file over.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) {
      reserves_ = false;
      return;
    }
    placed_ = true;
    at_ = reserved_ = at;
  }
  const off_t end = at_ + static_cast<off_t>(bytes);
  if (end <= reserved_) return;
  const off_t length = std::max(kReserveStep, end - reserved_);
  // The file's size stays what is written; a system or file system that
  // cannot reserve is written to as it comes.
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, reserved_, length) != 0) {
    reserves_ = false;
    return;
  }
  reserved_ += length;
#else
  static_cast<void>(bytes);
#endif
}

void FdBuf::release() {
  // Cutting at the last byte frees the blocks past it; a file longer than
  // that already is cut by its owner.
  if (reserves_ && placed_ && reserved_ > at_) {
    struct stat st;
    if (::fstat(fd_, &st) == 0 && st.st_size <= at_) static_cast<void>(::ftruncate(fd_, at_));
  }
  reserved_ = at_;
}

std::streamsize FdBuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize done = n < skip_ ? n : skip_;
  skip_ -= done;
  if (reserves_ && done < n) reserveFor(static_cast<std::size_t>(n - done));
  while (done < n && error_ == 0) {
    if (stop_ && stop_->load(std::memory_order_relaxed) != 0) {
      error_ = EINTR;
      break;
    }
    ssize_t put;
    {
      const OutputWrite call;  // woken, should natjoin be asked to stop
      if (!call.open()) {
        error_ = EINTR;
        break;
      }
      put = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
    }
    if (put < 0) {  // EINTR retried by hand: after a stop request it is the stop
      if (errno != EINTR) error_ = errno;
      continue;
    }
    done += put;
    at_ += put;
  }
  return done;
}

FdBuf::int_type FdBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

}  // namespace natjoin::io
