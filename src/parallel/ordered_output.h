// Chunks of work, numbered in the order their output must take, run on several
// threads, their output written by one thread of its own. Each chunk fills
// buffers from a bounded pool and hands each one over when it is full or the
// chunk is done; the writer writes them in the order of the chunks while the
// other threads go on joining.
//
// The hand-over's rule, and why no one waits for ever. The chunk whose output
// is due is the oldest one not yet written out; every chunk before the last
// one taken is held by a thread. Buffers are free, held by a sink, handed over
// (waiting to be written) or in the writer's batch.
//  - A chunk that is not due takes a buffer only while at least two are to be
//    had (free or not yet made), so that one is left; the due chunk takes the
//    last one. A sink holds a buffer for one chunk only: an empty one goes back
//    to the pool when its chunk ends, so no buffer reaches a chunk not due
//    without that rule.
//  - Hence at every moment a buffer is to be had, or one is held by the due
//    chunk or in the writer's batch: a take by a chunk not due leaves one, the
//    due chunk's buffers pass to the batch when it is written out, and the
//    batch's come back free.
// Who waits for whom: a chunk not due waits for a buffer (for the chunks
// before it to be written); the due chunk waits for a buffer or for its turn
// at a long piece, that is for the writer; the writer waits only for the due
// chunk's thread to hand over or end it. The due chunk's waits end once the
// writer has written what it handed over, which needs nothing of any later
// chunk, so the wait graph has no cycle: the due chunk always goes on, and
// every chunk becomes due in its turn. A failure, or cancel(), wakes every wait.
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

// What a run stopped by OrderedOutput::stopAll() throws.
struct RunStopped : std::exception {
  const char* what() const noexcept override;
};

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

  // What a run stopped by OrderedOutput::stopAll() throws.
  struct RunStopped : std::exception {
    const char* what() const noexcept override;
  };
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
  // a write threw; `out` holds everything written when it returns. A run may
  // follow one that returned, its chunks counted from 0 again, the pool's
  // buffers kept.
  void run(std::size_t end, unsigned threads,
           const std::function<void(std::size_t, ChunkSink&, unsigned)>& work);

  // Ends the run under way, and any started after, with RunStopped: every wait
  // wakes, no chunk starts. For a thread that answers signals; not for handlers.
  static void stopAll();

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
  // Hands over what the sink's full buffer holds and gives it an empty one.
  void handOver(ChunkSink& sink);
  // The same, the mutex held, and no buffer given.
  void handOverLocked(std::unique_lock<std::mutex>& lock, ChunkSink& sink, bool done);
  void handOverLong(ChunkSink& sink, std::string_view s);  // a piece longer than a buffer
  // Ends the sink's chunk: hands over what its buffer holds, or gives an empty
  // buffer back to the pool; the sink holds none after it. The mutex held.
  void endChunk(std::unique_lock<std::mutex>& lock, ChunkSink& sink);
  // Gives the sink an empty buffer, waiting for one when the pool has none to spare.
  void takeBuffer(std::unique_lock<std::mutex>& lock, ChunkSink& sink);
  void giveBack(char* buffer);  // the mutex held
  // Wakes the threads waiting for a buffer that may now take one; the mutex held.
  void wakeTakers();
  void writeAll();  // the writer thread
  void worker(std::size_t end, unsigned id,
              const std::function<void(std::size_t, ChunkSink&, unsigned)>& work);
  void fail(std::exception_ptr error);  // the mutex held
  void stop();                          // fails the run with RunStopped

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
    bool wantsBuffer = false;  // waits for a buffer, not for its turn (a long piece)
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
