#include "io/signals.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace natjoin::io {

namespace {

// The signal that wakes a blocking call; ignored by default, so a stray one
// does no harm anywhere.
constexpr int kWake = SIGURG;

extern "C" void onWake(int) {}  // only there to end the call with EINTR

// The threads in a blocking call. Few threads write (the run's, the writer's,
// the input's copier): a slot each.
struct Calls {
  std::mutex mutex;
  std::array<pthread_t, 16> threads{};
  std::array<bool, 16> used{};
} calls;

// The gate of the output's writes.
struct Writes {
  std::atomic<bool> closed{false};
  std::atomic<int> inFlight{0};
} writes;

bool ownThread = false;  // the signals are taken on a thread of their own
std::thread taker;       // that thread
std::atomic<bool> quitting{false};

}  // namespace

OutputWrite::OutputWrite() : slot_(-1), open_(true) {
  // Counted before the gate is read, and the gate closed before the count is:
  // either the write sees it closed, or the closing sees the write.
  writes.inFlight.fetch_add(1);
  if (writes.closed.load()) {
    open_ = false;
    return;
  }
  std::lock_guard lock(calls.mutex);
  for (int s = 0; s < static_cast<int>(calls.used.size()); ++s)
    if (!calls.used[s]) {
      calls.used[s] = true;
      calls.threads[s] = ::pthread_self();
      slot_ = s;
      return;
    }
}

OutputWrite::~OutputWrite() {
  if (slot_ >= 0) {
    std::lock_guard lock(calls.mutex);
    calls.used[slot_] = false;
  }
  writes.inFlight.fetch_sub(1);
}

namespace {

// Sends the wake-up signal to every thread in an OutputWrite.
void wakeWrites() {
  // A thread leaves its slot under the lock: one found here is alive.
  std::lock_guard lock(calls.mutex);
  for (std::size_t s = 0; s < calls.used.size(); ++s)
    if (calls.used[s]) ::pthread_kill(calls.threads[s], kWake);
}

}  // namespace

void closeOutputWrites() {
  writes.closed.store(true);
  while (writes.inFlight.load() != 0) {
    wakeWrites();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void wakeBlockingCalls(bool (*still)()) {
  try {
    std::thread([still] {
      do {
        wakeWrites();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } while (still());
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the run stops at its next write or wait.
  }
}

void takeEndSignals(void (*onSignal)(int)) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction before;
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaddset(&set, s);
  }
  struct sigaction wake = {};
  wake.sa_handler = onWake;
  sigemptyset(&wake.sa_mask);
  wake.sa_flags = 0;  // no SA_RESTART: the call returns to see why it was woken
  ::sigaction(kWake, &wake, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The wake-up signal comes to the thread that takes the others only to end
  // it (release): blocked there from its start, then taken by sigwait.
  sigset_t mine = set;
  sigaddset(&mine, kWake);
  sigset_t wakeOnly;
  sigemptyset(&wakeOnly);
  sigaddset(&wakeOnly, kWake);
  ::pthread_sigmask(SIG_BLOCK, &wakeOnly, nullptr);
  try {
    taker = std::thread([mine, onSignal] {
      for (;;) {
        int signal = 0;
        if (::sigwait(&mine, &signal) != 0) continue;
        if (signal != kWake) {
          onSignal(signal);
        } else if (quitting.load()) {
          return;
        }
      }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &wakeOnly, nullptr);
  } catch (const std::system_error&) {
    ::pthread_sigmask(SIG_UNBLOCK, &wakeOnly, nullptr);
    // No thread to take them: a handler answers them on whichever thread they reach.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    action.sa_mask = set;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
      if (sigismember(&set, s)) ::sigaction(s, &action, nullptr);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  ownThread = true;
}

bool onSignalThread() { return ownThread; }

void releaseEndSignals() {
  if (!taker.joinable()) return;
  quitting.store(true);
  ::pthread_kill(taker.native_handle(), kWake);
  taker.join();
}

}  // namespace natjoin::io
