// Starting threads where the system may refuse them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace natjoin {

namespace detail {

// Runs `task` on a thread kept from an earlier call, or on a new one; false
// when the system gives none. `task` must not throw. The threads are kept
// because one started and ended for every parallel step costs a page-table
// flush on every core when its stack is given back; they are joined at exit.
bool startPooled(std::function<void()> task);

}  // namespace detail

// Runs fn(id) for the ids 0 .. count-1: 0 on the calling thread, the others
// on threads of their own as far as the system gives them (fn must let the
// ones started do the work of those it did not give). Returns once every
// call has returned; rethrows what the call on this thread threw.
template <class Fn>
void runOnThreads(unsigned count, Fn&& fn) {
  std::mutex mutex;
  std::condition_variable done;
  unsigned running = 0;  // calls on other threads not yet returned
  for (unsigned id = 1; id < count; ++id) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    bool started = false;
    try {
      started = detail::startPooled([&, id] {
        fn(id);
        std::lock_guard lock(mutex);
        if (--running == 0) done.notify_one();
      });
    } catch (...) {  // no memory for the task: as if no thread were given
    }
    if (!started) {
      // No more threads to be had: the ones started and this one do the work.
      std::lock_guard lock(mutex);
      --running;
      break;
    }
  }
  std::exception_ptr error;
  try {
    fn(0u);
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return running == 0; });
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace natjoin
