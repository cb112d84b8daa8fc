#include "parallel/threads.h"

#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "debug_assert.h"

namespace natjoin::detail {

namespace {

// The pool's state: tasks wait in a queue, and there are always at least as
// many threads waiting for work as tasks queued, so that none waits for
// another to end (a run's calls may wait for each other).
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  bool start(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    NATJOIN_ASSERT(!stopping_);
    try {
      queue_.push_back(std::move(task));
    } catch (...) {  // no memory: no thread either
      return false;
    }
    if (queue_.size() <= idle_) {
      wake_.notify_one();
      return true;
    }
    try {
      threads_.emplace_back([this] { serve(); });
    } catch (...) {  // the system refused a thread, or memory for it
      queue_.pop_back();
      return false;
    }
    return true;
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (queue_.empty() && !stopping_) {
        ++idle_;
        wake_.wait(lock);
        --idle_;
      }
      if (queue_.empty()) return;  // the process ends
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // what it holds goes before the thread waits again
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

bool startPooled(std::function<void()> task) {
  static Pool pool;
  return pool.start(std::move(task));
}

}  // namespace natjoin::detail
