#include "parallel/ordered_output.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "debug_assert.h"
#include "messages.h"
#include "parallel/threads.h"

namespace natjoin {

namespace {

// The runs under way, for stopAll(); and whether it was called.
std::mutex runningMutex;
std::vector<OrderedOutput*> running;
bool stopped = false;

// Buffers the writer takes at once at most: a few large writes rather than
// many, without holding back the buffers the chunks wait for.
constexpr std::size_t kWriteBatch = std::size_t{8} << 20;

}  // namespace

const char* RunStopped::what() const noexcept { return messages::kRunStopped; }

void OrderedOutput::stopAll() {
  std::lock_guard lock(runningMutex);
  stopped = true;
  for (OrderedOutput* o : running) o->stop();
}

void OrderedOutput::stop() {
  std::lock_guard lock(mutex_);
  fail(std::make_exception_ptr(RunStopped()));
}

ChunkSink OrderedOutput::direct(Writer& out) {
  ChunkSink sink;
  sink.out_ = &out;
  sink.direct_ = true;
  return sink;
}

void ChunkSink::writeSlow(std::string_view s) {
  if (s.size() > kBuffer) return owner_->handOverLong(*this, s);
  owner_->handOver(*this);
  copy(s);
}

void OrderedOutput::handOverLong(ChunkSink& sink, std::string_view s) {
  // A piece longer than a buffer is not copied: the chunk waits for its turn
  // and for the writer to be done with what it handed over, then writes the
  // piece itself while the writer, with nothing due, waits. Memory stays the
  // pool's however long a line is.
  std::unique_lock lock(mutex_);
  if (failed_) throw Cancelled();
  handOverLocked(lock, sink, false);
  Taker& me = takers_[sink.worker_];
  me.chunk = sink.chunk_;
  me.waiting = true;
  me.freed.wait(lock, [&] {
    if (failed_) return true;
    if (next_ != sink.chunk_ || writing_) return false;
    auto it = pending_.find(next_);
    return it == pending_.end() || it->second.buffers.empty();
  });
  me.waiting = false;
  if (failed_) throw Cancelled();
  NATJOIN_ASSERT(next_ == sink.chunk_ && !writing_);  // its turn, and the writer idle
  lock.unlock();
  try {
    out_.writeThrough(s);
  } catch (...) {
    lock.lock();
    fail(std::current_exception());
    throw Cancelled();
  }
  if (written_) written_->fetch_add(s.size(), std::memory_order_relaxed);
  if (!sink.begin_) {
    lock.lock();
    takeBuffer(lock, sink);
  }
}

OrderedOutput::~OrderedOutput() {
  for (char* buffer : free_) delete[] buffer;
  for (auto& [chunk, p] : pending_)
    for (Filled& f : p.buffers) delete[] f.data;
}

void OrderedOutput::takeBuffer(std::unique_lock<std::mutex>& lock, ChunkSink& sink) {
  // The last free buffer is kept for the chunk that is due: the writer waits
  // on that one, and frees the others' only after it.
  NATJOIN_ASSERT(!sink.begin_);
  Taker& me = takers_[sink.worker_];
  me.chunk = sink.chunk_;
  me.waiting = me.wantsBuffer = true;
  me.freed.wait(lock, [&] {
    const std::size_t available = free_.size() + (limit_ - made_);
    return failed_ || available > 1 || (available == 1 && sink.chunk_ == next_);
  });
  me.waiting = me.wantsBuffer = false;
  if (failed_) throw Cancelled();
  char* buffer;
  if (!free_.empty()) {
    buffer = free_.back();
    free_.pop_back();
  } else {
    buffer = new char[ChunkSink::kBuffer];
    ++made_;
  }
  sink.begin_ = sink.pos_ = buffer;
  sink.end_ = buffer + ChunkSink::kBuffer;
}

void OrderedOutput::giveBack(char* buffer) { free_.push_back(buffer); }

void OrderedOutput::wakeTakers() {
  std::size_t available = free_.size() + (limit_ - made_);
  // The due chunk's thread always: it may wait for the writer rather than a buffer.
  for (unsigned w = 0; w < threads_; ++w) {
    Taker& t = takers_[w];
    if (t.waiting && t.chunk == next_) {
      t.freed.notify_one();
      if (t.wantsBuffer && available != 0) --available;
    }
  }
  for (unsigned w = 0; w < threads_ && available > 1; ++w) {
    Taker& t = takers_[w];
    if (t.waiting && t.chunk != next_) {
      t.freed.notify_one();
      --available;
    }
  }
}

void OrderedOutput::handOverLocked(std::unique_lock<std::mutex>&, ChunkSink& sink, bool done) {
  const std::size_t size = static_cast<std::size_t>(sink.pos_ - sink.begin_);
  if (size == 0 && !done) return;
  const std::size_t chunk = sink.chunk_;
  NATJOIN_ASSERT(chunk >= next_);  // a chunk written out takes no more
  Pending& p = pending_[chunk];
  if (size != 0) {
    p.buffers.push_back(Filled{sink.begin_, size});
    sink.begin_ = sink.pos_ = sink.end_ = nullptr;
  }
  p.done = done;
  if (chunk == next_) ready_.notify_one();
}

void OrderedOutput::handOver(ChunkSink& sink) {
  std::unique_lock lock(mutex_);
  if (failed_) throw Cancelled();
  handOverLocked(lock, sink, false);
  if (!sink.begin_) takeBuffer(lock, sink);
}

void OrderedOutput::endChunk(std::unique_lock<std::mutex>& lock, ChunkSink& sink) {
  if (failed_) throw Cancelled();
  handOverLocked(lock, sink, true);
  if (!sink.begin_) return;
  // An empty buffer goes back to the pool rather than on to the sink's next
  // chunk: kept, it would pass to a chunk not due without the pool's rule.
  giveBack(sink.begin_);
  sink.begin_ = sink.pos_ = sink.end_ = nullptr;
  wakeTakers();
}

void OrderedOutput::fail(std::exception_ptr error) {
  if (!failed_) error_ = std::move(error);
  failed_ = true;
  ready_.notify_all();
  for (unsigned w = 0; w < threads_; ++w) takers_[w].freed.notify_one();
}

void OrderedOutput::writeAll() {
  std::vector<Filled> batch;
  std::unique_lock lock(mutex_);
  try {
    for (;;) {
      ready_.wait(lock, [&] {
        if (failed_ || next_ == end_) return true;
        auto it = pending_.find(next_);
        return it != pending_.end() && (it->second.done || !it->second.buffers.empty());
      });
      if (failed_ || next_ == end_) return;
      // What is due, from this chunk and the finished ones after it.
      std::size_t bytes = 0;
      for (auto it = pending_.find(next_); it != pending_.end() && bytes < kWriteBatch;
           it = pending_.find(next_)) {
        Pending& p = it->second;
        while (!p.buffers.empty() && bytes < kWriteBatch) {
          bytes += p.buffers.front().size;
          batch.push_back(p.buffers.front());
          p.buffers.pop_front();
        }
        if (!p.done || !p.buffers.empty()) break;
        pending_.erase(it);
        ++next_;
      }
      writing_ = true;
      wakeTakers();  // the turn may have moved
      lock.unlock();
      std::size_t at = 0;
      try {
        for (; at < batch.size(); ++at) {
          out_.writeThrough(std::string_view(batch[at].data, batch[at].size));
          if (written_) written_->fetch_add(batch[at].size, std::memory_order_relaxed);
        }
      } catch (...) {
        lock.lock();
        writing_ = false;
        for (Filled& f : batch) delete[] f.data;  // none is written any more
        batch.clear();
        throw;
      }
      lock.lock();
      writing_ = false;
      for (Filled& f : batch) giveBack(f.data);
      batch.clear();
      wakeTakers();
    }
  } catch (...) {
    fail(std::current_exception());
  }
}

void OrderedOutput::worker(std::size_t end, unsigned id,
                           const std::function<void(std::size_t, ChunkSink&, unsigned)>& work) {
  ChunkSink sink;
  sink.owner_ = this;
  sink.out_ = &out_;
  sink.worker_ = id;
  try {
    std::size_t chunk = taken_.fetch_add(1);
    if (chunk < end) {
      std::unique_lock lock(mutex_);
      sink.chunk_ = chunk;
      takeBuffer(lock, sink);
    }
    while (chunk < end) {
      work(chunk, sink, id);
      chunk = taken_.fetch_add(1);
      std::unique_lock lock(mutex_);
      endChunk(lock, sink);
      if (chunk >= end) break;
      sink.chunk_ = chunk;
      takeBuffer(lock, sink);
    }
  } catch (const Cancelled&) {
  } catch (...) {
    std::lock_guard lock(mutex_);
    fail(std::current_exception());
  }
  std::lock_guard lock(mutex_);
  if (sink.begin_) giveBack(sink.begin_);
  wakeTakers();
}

void OrderedOutput::run(std::size_t end, unsigned threads,
                        const std::function<void(std::size_t, ChunkSink&, unsigned)>& work) {
  if (threads == 0) threads = 1;
  // A run after another starts from chunk 0 again, the pool's buffers kept:
  // a table streamed a block at a time runs once a block.
  NATJOIN_ASSERT(pending_.empty() && !writing_ && !failed_);
  next_ = 0;
  taken_.store(0);
  end_ = end;
  // As much memory as chunks parked beside their threads took before: a
  // buffer per thread at work and as many again waiting to be written.
  limit_ = 2 * std::size_t{threads} + 2;
  threads_ = threads;
  takers_ = std::make_unique<Taker[]>(threads);
  out_.flush();
  // Listed where stopAll() finds it, for the time of the run.
  struct Listed {
    explicit Listed(OrderedOutput* o) : self(o) {
      std::lock_guard lock(runningMutex);
      if (stopped) throw RunStopped();
      running.push_back(self);
    }
    ~Listed() {
      std::lock_guard lock(runningMutex);
      std::erase(running, self);
    }
    OrderedOutput* self;
  } listed(this);
  std::thread writer;
  try {
    writer = std::thread([this] { writeAll(); });
  } catch (const std::system_error&) {
    // No thread to write: the chunks run here, in order, straight to the output.
    ChunkSink sink = direct(out_);
    for (std::size_t c = 0; c < end; ++c) work(c, sink, 0);
    return;
  }
  runOnThreads(threads, [this, end, &work](unsigned id) { worker(end, id, work); });
  writer.join();
  // Taken under the mutex: a stop from the signals' thread may fail the run
  // until it is no longer listed.
  std::exception_ptr error;
  {
    std::lock_guard lock(mutex_);
    error = error_;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace natjoin
