// A run's progress on standard error: one line, redrawn in place on a
// terminal, or a plain line now and then for a log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "join/progress_counts.h"

namespace natjoin::io {

enum class ProgressMode {
  kAuto,    // on a terminal only (the default)
  kAlways,  // --progress: a plain line every few seconds where stderr is no terminal
  kNever,   // --no-progress, or -q
};

// Shows `counts` from a thread of its own once the run has gone on for about
// two seconds, until stop(). Draws nothing when `mode` says not to.
class ProgressMeter {
 public:
  ProgressMeter(const Progress& counts, ProgressMode mode);
  ~ProgressMeter() { stop(); }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // Whether a meter in `mode` would draw anything here: the run need not count otherwise.
  static bool wanted(ProgressMode mode);

  // Ends the meter and erases its line: standard error is free again after it.
  void stop();
  // Writes `lines` on standard error, the meter's line erased first (it comes
  // back at its next redraw), so that no message tears it.
  void say(std::string_view lines);

 private:
  void watch();
  void draw();

  const Progress& counts_;
  bool terminal_ = false;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  bool drawn_ = false;  // a line stands on the terminal, to be erased
  std::thread thread_;
  // The rates, smoothed over the last seconds.
  std::chrono::steady_clock::time_point lastAt_;
  std::uint64_t lastWritten_ = 0, lastJoined_ = 0;
  double writeRate_ = -1, joinRate_ = -1;
};

namespace detail {

// The meter's line for these counts: the share joined, rows, bytes written,
// the rate and, when `secondsLeft` is not negative, the time left.
std::string progressLine(std::uint64_t firstBytes, std::uint64_t joined, std::uint64_t rows,
                         std::uint64_t written, double bytesPerSecond, double secondsLeft);

}  // namespace detail

}  // namespace natjoin::io
