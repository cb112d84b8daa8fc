// Chunks of work, numbered in the order their output must take, run on several
// threads, their output written by one thread of its own. Each chunk fills
// buffers from a bounded pool and hands each one over when it is full or the
// chunk is done; the writer writes them in the order of the chunks while the
// other threads go on joining. A chunk waits only when the pool is empty, that
// is when the writer is behind by every buffer it may hold.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "table/writer.h"

namespace natjoin {

class OrderedOutput;

// Where one chunk writes. Inline: a result row is a few writes.
class ChunkSink {
 public:
  void write(std::string_view s) {
    if (direct_) return out_->write(s);
    if (s.size() > static_cast<std::size_t>(end_ - pos_)) return writeSlow(s);
    copy(s);
  }
  // Writes a, b and c; the usual result line.
  void writeLine(std::string_view a, std::string_view b, std::string_view c) {
    if (direct_) return out_->writeLine(a, b, c);
    if (a.size() + b.size() + c.size() > static_cast<std::size_t>(end_ - pos_)) {
      write(a);
      write(b);
      return write(c);
    }
    copy(a);
    copy(b);
    copy(c);
  }
  // Bytes of one buffer of the pool.
  static constexpr std::size_t kBuffer = std::size_t{1} << 21;

 private:
  friend class OrderedOutput;
  void copy(std::string_view s) {
    Writer::copyShort(pos_, s.data(), s.size());
    pos_ += s.size();
  }
  void writeSlow(std::string_view s);
  OrderedOutput* owner_ = nullptr;
  Writer* out_ = nullptr;
  bool direct_ = false;
  unsigned worker_ = 0;
  std::size_t chunk_ = 0;
  char* begin_ = nullptr;  // the buffer held, from the pool
  char* pos_ = nullptr;
  char* end_ = nullptr;
};

class OrderedOutput {
 public:
  // Chunks' output follows what `out` holds. `written`, when given, counts
  // the bytes written out as they go (for a progress meter).
  explicit OrderedOutput(Writer& out, std::atomic<std::uint64_t>* written = nullptr)
      : out_(out), written_(written) {}
  ~OrderedOutput();

  // A sink that writes straight to the output: for work that runs alone.
  static ChunkSink direct(Writer& out);

  // Runs work(chunk, sink, worker) for every chunk in [0, end) on `threads`
  // joining threads (the calling one among them; worker is 0 .. threads-1),
  // each chunk once, taken in order, and writes their output in the order of
  // the chunks on a thread of its own. Rethrows the first exception a chunk or
  // a write threw; `out` holds everything written when it returns.
  void run(std::size_t end, unsigned threads,
           const std::function<void(std::size_t, ChunkSink&, unsigned)>& work);

 private:
  friend class ChunkSink;
  struct Cancelled {};
  struct Filled {
    char* data;
    std::size_t size;
  };
  struct Pending {
    std::deque<Filled> buffers;
    bool done = false;  // the chunk handed over its last buffer
  };
  // Hands over what the sink's buffer holds (and, when `done`, ends the chunk);
  // then, unless `done`, gives the sink a buffer for more.
  void handOver(ChunkSink& sink, bool done);
  // The same, the mutex held, and no buffer given.
  void handOverLocked(std::unique_lock<std::mutex>& lock, ChunkSink& sink, bool done);
  void handOverLong(ChunkSink& sink, std::string_view s);  // a piece longer than a buffer
  // Gives the sink an empty buffer, waiting for one when the pool has none to spare.
  void takeBuffer(std::unique_lock<std::mutex>& lock, ChunkSink& sink);
  void giveBack(char* buffer);  // the mutex held
  // Wakes the threads waiting for a buffer that may now take one; the mutex held.
  void wakeTakers();
  void writeAll();  // the writer thread
  void worker(std::size_t end, unsigned id,
              const std::function<void(std::size_t, ChunkSink&, unsigned)>& work);
  void fail(std::exception_ptr error);  // the mutex held

  Writer& out_;
  std::atomic<std::uint64_t>* written_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the writer's: a buffer is due, or the end
  // Per joining thread, for its wait for a buffer: one waking all at every
  // buffer freed cost a quarter of the time of a run bound by its writes.
  struct Taker {
    std::condition_variable freed;
    std::size_t chunk = 0;
    bool waiting = false;
  };
  std::unique_ptr<Taker[]> takers_;
  unsigned threads_ = 0;
  std::size_t next_ = 0;  // the chunk whose output is due
  std::size_t end_ = 0;
  std::atomic<std::size_t> taken_{0};
  std::map<std::size_t, Pending> pending_;  // handed over, waiting to be written
  std::vector<char*> free_;
  std::size_t made_ = 0;   // buffers of the pool allocated so far
  std::size_t limit_ = 0;  // at most this many
  bool writing_ = false;   // the writer is at a batch, outside the mutex
  bool failed_ = false;
  std::exception_ptr error_;
};

}  // namespace natjoin
