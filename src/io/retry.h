// System calls that a signal's handler interrupts (EINTR), called again.
#pragma once

#include <cerrno>

namespace natjoin::io {

// Calls `call` until it returns something other than a negative value with
// errno EINTR, and returns that. Async-signal-safe when `call` is. Not for a
// write to OUTPUT: there an interruption may mean natjoin is asked to stop
// (io/signals.h, OutputWrite), which a blind retry would ignore.
template <class F>
auto retryOnEintr(F call) -> decltype(call()) {
  for (;;) {
    const auto got = call();
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace natjoin::io
