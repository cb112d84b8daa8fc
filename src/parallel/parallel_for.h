// Runs independent pieces of work on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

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
  std::vector<std::thread> others;
  const std::size_t extra = n == 0 ? 0 : std::min<std::size_t>(std::max(threads, 1u), n) - 1;
  try {
    for (std::size_t k = 0; k < extra; ++k) others.emplace_back(work, static_cast<unsigned>(k + 1));
  } catch (...) {
    // No more threads to be had: the ones started and this one do the work.
  }
  work(0);
  for (std::thread& t : others) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace natjoin
