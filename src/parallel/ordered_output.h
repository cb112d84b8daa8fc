// Chunks of work, numbered in the order their output must take, run on several
// threads. Each chunk writes into a buffer of its own until it is its turn to
// reach the output, then writes through; a chunk whose buffer fills before its
// turn makes its thread wait, so memory stays bounded however much one chunk
// writes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "table/writer.h"

namespace natjoin {

class OrderedOutput;

// Where one chunk writes. Inline: a result row is a few writes.
class ChunkSink {
 public:
  void write(std::string_view s) {
    if (!direct_ && buffer_.size() + s.size() > kBuffer) awaitTurn();
    if (direct_) return out_->write(s);
    buffer_.append(s);
  }
  // Writes a, b and c; the usual result line. A line that would take the
  // buffer past its bound waits for the chunk's turn and goes straight out.
  void writeLine(std::string_view a, std::string_view b, std::string_view c) {
    if (!direct_ && buffer_.size() + a.size() + b.size() + c.size() > kBuffer) awaitTurn();
    if (direct_) return out_->writeLine(a, b, c);
    const std::size_t at = buffer_.size();
    buffer_.resize(at + a.size() + b.size() + c.size());
    char* p = buffer_.data() + at;
    // An empty piece may point nowhere: memcpy must not be given it.
    for (std::string_view piece : {a, b, c}) {
      if (piece.empty()) continue;
      std::memcpy(p, piece.data(), piece.size());
      p += piece.size();
    }
  }
  // Bytes a chunk buffers before its turn; past them its thread waits.
  static constexpr std::size_t kBuffer = std::size_t{1} << 21;

 private:
  friend class OrderedOutput;
  void awaitTurn();
  OrderedOutput* owner_ = nullptr;
  Writer* out_ = nullptr;
  std::size_t chunk_ = 0;
  bool direct_ = false;
  std::string buffer_;
};

class OrderedOutput {
 public:
  // Chunks start at `first`; their output follows what `out` holds.
  OrderedOutput(Writer& out, std::size_t first = 0) : out_(out), next_(first), first_(first) {}

  // A sink that writes straight to the output: for work that runs alone.
  static ChunkSink direct(Writer& out);

  // Runs work(chunk, sink, worker) for every chunk in [first, end) on `threads`
  // threads (the calling one among them; worker is 0 .. threads-1), each chunk
  // once, taken in order. Rethrows the first exception a chunk or a write threw.
  void run(std::size_t end, unsigned threads,
           const std::function<void(std::size_t, ChunkSink&, unsigned)>& work);

 private:
  friend class ChunkSink;
  struct Cancelled {};
  void awaitTurn(ChunkSink& sink);
  void finish(ChunkSink& sink);
  std::string spare();  // a buffer for a chunk; the mutex held
  void worker(std::size_t end, unsigned id,
              const std::function<void(std::size_t, ChunkSink&, unsigned)>& work);

  Writer& out_;
  std::mutex mutex_;
  std::condition_variable turn_;
  std::size_t next_;  // the chunk whose output is due
  std::size_t first_;
  std::atomic<std::size_t> taken_{0};
  std::map<std::size_t, std::string> parked_;  // finished chunks waiting for their turn
  // Buffers written out, kept for the next chunks: a fresh one would cost its
  // pages again, and freeing it the other threads' mappings.
  std::vector<std::string> spare_;
  std::size_t maxParked_ = 0;
  bool failed_ = false;
  std::exception_ptr error_;
};

}  // namespace natjoin
