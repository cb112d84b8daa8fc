// Starting threads where the system may refuse them.
#pragma once

#include <exception>
#include <thread>
#include <vector>

namespace natjoin {

// Runs fn(id) for the ids 0 .. count-1: 0 on the calling thread, the others
// on threads of their own as far as the system gives them (fn must let the
// ones started do the work of those it did not give). Returns once every
// call has returned; rethrows what the call on this thread threw.
template <class Fn>
void runOnThreads(unsigned count, Fn&& fn) {
  std::vector<std::thread> others;
  try {
    for (unsigned id = 1; id < count; ++id) others.emplace_back(fn, id);
  } catch (...) {
    // No more threads to be had: the ones started and this one do the work.
  }
  std::exception_ptr error;
  try {
    fn(0u);
  } catch (...) {
    error = std::current_exception();
  }
  for (std::thread& t : others) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace natjoin
