// Runs independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <vector>

#include "parallel/threads.h"

namespace natjoin {

// Calls fn(i, worker) for every i in [0, n), on up to `threads` threads, the
// calling one among them; `worker` (0 ..) names the thread, for state of its
// own. Rethrows the first exception a call threw; calls not yet begun are skipped.
template <class Fn>
void parallelFor(std::size_t n, unsigned threads, Fn&& fn) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr error;
  std::mutex mutex;
  auto work = [&](unsigned worker) {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        fn(i, worker);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
        next = n;
      }
    }
  };
  const std::size_t count = n == 0 ? 1 : std::min<std::size_t>(std::max(threads, 1u), n);
  runOnThreads(static_cast<unsigned>(count), work);
  if (error) std::rethrow_exception(error);
}

}  // namespace natjoin
