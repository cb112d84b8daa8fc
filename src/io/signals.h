// SIGTERM, SIGINT and SIGHUP taken on one thread of natjoin's own, where the
// answer to them may lock, wait and wake the run's threads, which a handler
// running on any thread may not.
#pragma once

namespace natjoin::io {

// Blocks SIGTERM, SIGINT and SIGHUP (those natjoin's caller does not ignore)
// in the calling thread, and so in every thread started after it, and hands
// each one that comes to `onSignal` on a thread of its own. Call once, before
// any other thread starts.
// Where no thread can be started, `onSignal` becomes their handler instead.
void takeEndSignals(void (*onSignal)(int));

// Ends the thread that takes them, at the end of a run that they did not end.
// The signals stay blocked: natjoin is about to exit.
void releaseEndSignals();

// Whether the signals are taken on a thread of their own, rather than by a
// handler that must keep to async-signal-safe calls.
bool onSignalThread();

// A write to the output in flight on the calling thread, for the life of the
// object: woken with EINTR when natjoin is asked to stop, and waited for by
// closeOutputWrites(). A write must not start when open() is false.
class OutputWrite {
 public:
  OutputWrite();
  ~OutputWrite();
  OutputWrite(const OutputWrite&) = delete;
  OutputWrite& operator=(const OutputWrite&) = delete;
  bool open() const { return open_; }

 private:
  int slot_;  // -1 when every slot was taken: such a write is waited for, not woken
  bool open_;
};

// Refuses every output write from now on, and returns once none is in flight,
// waking the ones blocked: a roll back then writes last. For the signals' own
// thread (a handler could wait for the very write it interrupted).
void closeOutputWrites();

// Wakes the threads in an OutputWrite with EINTR, on a thread of its own, and
// again every few milliseconds while `still()` holds, so that a call entered
// just after a wake-up is woken too.
void wakeBlockingCalls(bool (*still)());

}  // namespace natjoin::io
