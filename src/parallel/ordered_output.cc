#include "parallel/ordered_output.h"

#include <thread>
#include <vector>

namespace natjoin {

ChunkSink OrderedOutput::direct(Writer& out) {
  ChunkSink sink;
  sink.out_ = &out;
  sink.direct_ = true;
  return sink;
}

void ChunkSink::awaitTurn() { owner_->awaitTurn(*this); }

std::string OrderedOutput::spare() {
  if (spare_.empty()) {
    std::string buffer;
    buffer.reserve(ChunkSink::kBuffer + (ChunkSink::kBuffer >> 3));
    return buffer;
  }
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void OrderedOutput::awaitTurn(ChunkSink& sink) {
  {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return failed_ || next_ == sink.chunk_; });
    if (failed_) throw Cancelled();
  }
  // The chunk's turn: nobody else writes until it is finished.
  out_.write(sink.buffer_);
  sink.buffer_.clear();
  sink.direct_ = true;
}

void OrderedOutput::finish(ChunkSink& sink) {
  std::unique_lock lock(mutex_);
  if (next_ != sink.chunk_) {
    // A finished chunk waits for its turn in memory, as long as the memory held
    // by waiting chunks stays bounded; past that its thread waits with it.
    turn_.wait(lock,
               [&] { return failed_ || next_ == sink.chunk_ || parked_.size() < maxParked_; });
    if (failed_) throw Cancelled();
    if (next_ != sink.chunk_) {
      parked_.emplace(sink.chunk_, std::move(sink.buffer_));
      sink.buffer_ = spare();
      return;
    }
  }
  lock.unlock();
  if (!sink.direct_) out_.write(sink.buffer_);
  sink.buffer_.clear();
  lock.lock();
  ++next_;
  // Write the finished chunks that are due now, then hand the turn over.
  for (auto it = parked_.find(next_); it != parked_.end(); it = parked_.find(next_)) {
    std::string buffer = std::move(it->second);
    parked_.erase(it);
    lock.unlock();
    out_.write(buffer);
    buffer.clear();
    lock.lock();
    // A buffer that a long line grew is let go rather than kept.
    if (buffer.capacity() <= 2 * ChunkSink::kBuffer) spare_.push_back(std::move(buffer));
    ++next_;
  }
  turn_.notify_all();
}

void OrderedOutput::worker(std::size_t end, unsigned id,
                           const std::function<void(std::size_t, ChunkSink&, unsigned)>& work) {
  ChunkSink sink;
  sink.owner_ = this;
  sink.out_ = &out_;
  try {
    {
      std::lock_guard lock(mutex_);
      sink.buffer_ = spare();
    }
    for (;;) {
      const std::size_t chunk = first_ + taken_.fetch_add(1);
      if (chunk >= end) return;
      {
        std::lock_guard lock(mutex_);
        if (failed_) return;
        sink.chunk_ = chunk;
        sink.direct_ = next_ == chunk;
      }
      work(chunk, sink, id);
      finish(sink);
    }
  } catch (const Cancelled&) {
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!failed_) error_ = std::current_exception();
    failed_ = true;
    turn_.notify_all();
  }
}

void OrderedOutput::run(std::size_t end, unsigned threads,
                        const std::function<void(std::size_t, ChunkSink&, unsigned)>& work) {
  if (threads == 0) threads = 1;
  maxParked_ = threads;
  std::vector<std::thread> others;
  others.reserve(threads - 1);
  try {
    for (unsigned id = 1; id < threads; ++id)
      others.emplace_back([this, end, id, &work] { worker(end, id, work); });
  } catch (...) {
    // No more threads to be had: the ones started and this one do the work.
  }
  worker(end, 0, work);
  for (std::thread& t : others) t.join();
  if (error_) std::rethrow_exception(error_);
}

}  // namespace natjoin
