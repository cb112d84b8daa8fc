#include "io/spool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// A compressed input's pages are given back a few MiB at a time as they are decoded.
constexpr std::size_t kGiveBackBytes = std::size_t{4} << 20;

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
    void* at = written_ == 0 ? MAP_FAILED
                             : ::mmap(nullptr, written_, PROT_READ, MAP_PRIVATE, file_.get(), 0);
    if (at != MAP_FAILED) {
      struct stat st;
      text.drop();
      text.data_ = static_cast<char*>(at);
      text.size_ = written_;
      text.mapped_ = true;
#ifdef NATJOIN_HAVE_MADV_DONTNEED
      text.givesBack_ = true;
#endif
      if (::fstat(file_.get(), &st) == 0) {
        text.dev_ = st.st_dev;
        text.ino_ = st.st_ino;
      }
      text.file_ = std::move(file_);
      return {};
    }
    unspill();
  }
  if (failed_ != 0) return Error(Error::Kind::kRead, failed_);
  text.drop();
  text.size_ = size_;
  text.capacity_ = capacity_;
  text.data_ = data_.release();
  return {};
}

Error decompress(const Text& from, Compression compression, Spool& out) try {
  if (std::string why = cannotRead(compression); !why.empty())
    return Error(Error::Kind::kUnsupported, 0, {}, why);
  const std::unique_ptr<Decoder> decoder = decoderOf(compression);
  if (!decoder) return {};  // not a compression
  std::string_view bytes = from;
  out.expect(expectedSize(bytes, compression));
  const char* kept = bytes.data();  // the bytes before it are decoded and given back
  for (;;) {
    const std::span<char> room = out.room();
    std::size_t made = 0;
    const Decoder::State state = decoder->decode(bytes, true, room.data(), room.size(), made);
    NATJOIN_ASSERT(made <= room.size());
    out.took(made);
    if (static_cast<std::size_t>(bytes.data() - kept) >= kGiveBackBytes) {
      from.giveBack(std::string_view(kept, bytes.data() - kept));
      kept = bytes.data();
    }
    if (state == Decoder::State::kEnd) return {};
    if (state == Decoder::State::kFailed)
      return Error(Error::Kind::kCorrupt, 0, {}, decoder->why());
    NATJOIN_ASSERT(state == Decoder::State::kMore);
  }
} catch (const std::bad_alloc&) {
  return Error(Error::Kind::kOutOfMemory, 0);
}

}  // namespace natjoin::io
