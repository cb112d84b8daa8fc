/*
 * Gives out a file's bytes on demand, either as they stand or through a decoder chosen from the
 * first bytes. open() fills the buffer with enough to tell the compression, and read() then takes
 * one of two paths. Plain data drains that buffer and afterwards goes from read(2) straight into
 * the caller's memory, while compressed data keeps passing through the buffer, which decode()
 * empties and refill() loads again. Once done_ is set, read() returns 0 for good, and why_ tells a
 * failure from the end.
 */
#include "io/stream_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "debug_assert.h"

namespace natjoin::io {

namespace {

// compressionOf() tells every compression by this many first bytes (bzip2's ten).
constexpr std::size_t kFirstBytes = 10;

}  // namespace

StreamReader::StreamReader(StreamReader&& other) noexcept { *this = std::move(other); }

StreamReader& StreamReader::operator=(StreamReader&& other) noexcept {
  if (this == &other) return *this;
  close();
  // The source is left with fd_ at -1 and owning nothing, so its destructor closes nothing and its
  // read() returns 0.
  fd_ = std::exchange(other.fd_, -1);
  ownsFd_ = std::exchange(other.ownsFd_, false);
  regular_ = other.regular_;
  atEof_ = other.atEof_;
  done_ = other.done_;
  compression_ = other.compression_;
  buffer_ = std::move(other.buffer_);
  begin_ = std::exchange(other.begin_, 0);
  end_ = std::exchange(other.end_, 0);
  decoder_ = std::move(other.decoder_);
  pending_ = std::move(other.pending_);
  why_ = std::move(other.why_);
  return *this;
}

StreamReader::~StreamReader() { close(); }

void StreamReader::close() {
  if (ownsFd_) ::close(fd_);
  fd_ = -1;
  ownsFd_ = false;
}

int StreamReader::open(const std::string& path) {
  *this = StreamReader();
  const bool stdinput = path == "-";
  const int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  fd_ = fd;
  ownsFd_ = !stdinput;
  struct stat st;
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  buffer_.reset(new char[kBufferSize]);  // not cleared: read(2) is the first to write it
  // A pipe may give the first bytes a few at a time.
  while (end_ < kFirstBytes && !atEof_) {
    const long got = readSome(buffer_.get() + end_, kBufferSize - end_);
    if (got < 0) {
      // Saved before the reset, whose close() may overwrite errno.
      const int error = errno;
      *this = StreamReader();
      return error;
    }
    end_ += static_cast<std::size_t>(got);
    // A file of 4 bytes takes two reads here, 4 and then 0, so the end is already known when
    // open() returns.
    atEof_ = got == 0;
  }
  compression_ = compressionOf(std::string_view(buffer_.get(), end_));
  if (compression_ != Compression::kNone) {
    // A compression that cannot be read does not fail open(): the reason waits in pending_, and
    // the first read() of a nonzero size returns 0 with it in why_.
    pending_ = cannotRead(compression_);
    if (pending_.empty()) decoder_ = decoderOf(compression_);
  }
  return 0;
}

long StreamReader::readSome(char* to, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd_, to, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    why_ = std::strerror(errno);
    return -1;
  }
}

bool StreamReader::refill() {
  NATJOIN_ASSERT(begin_ == end_);
  begin_ = end_ = 0;
  const long got = readSome(buffer_.get(), kBufferSize);
  if (got < 0) return false;
  end_ = static_cast<std::size_t>(got);
  atEof_ = got == 0;
  return true;
}

std::size_t StreamReader::read(char* to, std::size_t size) {
  if (done_ || size == 0 || fd_ < 0) return 0;
  if (compression_ != Compression::kNone) return decode(to, size);
  // Plain: the first bytes kept from open(), then straight from the file.
  if (begin_ < end_) {
    const std::size_t n = std::min(size, end_ - begin_);
    std::memcpy(to, buffer_.get() + begin_, n);
    begin_ += n;
    return n;
  }
  // An end seen in open() is not asked for again: a terminal would wait for more typing.
  if (atEof_) {
    done_ = true;
    return 0;
  }
  const long got = readSome(to, size);
  if (got <= 0) {
    done_ = true;
    atEof_ = got == 0;
    return 0;
  }
  return static_cast<std::size_t>(got);
}

std::size_t StreamReader::decode(char* to, std::size_t size) {
  std::size_t made = 0;
  for (;;) {
    if (!pending_.empty()) {
      // The bytes decoded before a failure are given first, the failure after.
      if (made != 0) return made;
      // Moved into why_ only now, so that why() stays empty while good bytes are still being
      // handed out.
      why_ = std::exchange(pending_, {});
      done_ = true;
      return 0;
    }
    NATJOIN_ASSERT(decoder_);
    std::string_view in(buffer_.get() + begin_, end_ - begin_);
    std::size_t step = 0;
    const Decoder::State state = decoder_->decode(in, atEof_, to + made, size - made, step);
    NATJOIN_ASSERT(step <= size - made);
    // The decoder drops what it used from the front of `in`: with begin_ 0 and end_ 100, 30 bytes
    // used leave begin_ at 30.
    begin_ = static_cast<std::size_t>(in.data() - buffer_.get());
    made += step;
    switch (state) {
      case Decoder::State::kEnd:
        done_ = true;  // the next call returns 0
        return made;
      case Decoder::State::kFailed:
        pending_ = decoder_->why();
        continue;
      case Decoder::State::kNeedInput:
        // A pipe may be slow to give more: what is decoded goes out first.
        if (made != 0) return made;
        // On a read error readSome() has already set why_, so the 0 returned reads as a failure.
        if (!refill()) {
          done_ = true;
          return 0;
        }
        continue;
      case Decoder::State::kMore:
        if (made == size) return made;
        continue;
    }
  }
}

}  // namespace natjoin::io
