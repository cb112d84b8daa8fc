#include "io/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "io/report.h"
#include "io/retry.h"
#include "messages.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

namespace {

using Clock = std::chrono::steady_clock;

// A run shorter than this shows no meter at all.
constexpr std::chrono::milliseconds kDelay{2000};
// How often the line is redrawn on a terminal, and written to a log.
constexpr std::chrono::milliseconds kRedraw{250};
constexpr std::chrono::milliseconds kLogEvery{5000};

void writeAll(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t put =
        retryOnEintr([&] { return ::write(STDERR_FILENO, s.data() + done, s.size() - done); });
    if (put <= 0) return;  // standard error gone: the meter is no reason to fail
    done += static_cast<std::size_t>(put);
  }
}

// Digits in groups of three: row counts run into the billions.
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Bytes in MB, or GB from a thousand MB on: the line must fit 80 columns.
std::string megabytes(double bytes) {
  char text[32];
  if (bytes >= 1e9) {
    std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  }
  return text;
}

std::string duration(double seconds) {
  const auto s = static_cast<std::uint64_t>(std::llround(seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(
        text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
        static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                  static_cast<unsigned long long>(s % 60));
  }
  return text;
}

// The columns of the terminal on standard error; 80 when it does not say.
std::size_t terminalWidth() {
  struct winsize size = {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

namespace detail {

std::string progressLine(std::uint64_t firstBytes, std::uint64_t joined, std::uint64_t rows,
                         std::uint64_t written, double bytesPerSecond, double secondsLeft) {
  std::string line = std::string(msg::kProgram) + ": ";
  if (firstBytes == 0 && joined == 0) {
    line += msg::kProgressReading;
  } else if (firstBytes == 0) {  // a streamed first table of a size not known
    line += fill(msg::kProgressRead, {megabytes(static_cast<double>(joined))});
  } else {
    const auto share = static_cast<unsigned>(
        std::min<std::uint64_t>(100, joined * 100 / std::max<std::uint64_t>(firstBytes, 1)));
    line += fill(msg::kProgressJoined, {std::to_string(share)});
  }
  line += msg::kListSeparator;
  line += rows == 1 ? std::string(msg::kOneRow) : fill(msg::kRows, {grouped(rows)});
  line += msg::kListSeparator;
  line += fill(msg::kProgressWritten, {megabytes(static_cast<double>(written))});
  if (bytesPerSecond >= 0) line += fill(msg::kProgressRate, {megabytes(bytesPerSecond)});
  if (secondsLeft >= 0) {
    line += msg::kListSeparator;
    line += fill(msg::kProgressLeft, {duration(secondsLeft)});
  }
  return line;
}

}  // namespace detail

bool ProgressMeter::wanted(ProgressMode mode) {
  return mode == ProgressMode::kAlways || (mode == ProgressMode::kAuto && ::isatty(STDERR_FILENO));
}

ProgressMeter::ProgressMeter(const Progress& counts, ProgressMode mode)
    : counts_(counts), terminal_(::isatty(STDERR_FILENO) != 0), start_(Clock::now()) {
  if (!wanted(mode)) return;
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // No thread for the meter: the run goes on without one.
  }
}

void ProgressMeter::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (drawn_) writeAll("\r\033[K");  // the line erased: warnings and the shell start clean
  drawn_ = false;
}

void ProgressMeter::say(std::string_view lines) {
  std::lock_guard lock(mutex_);
  std::string out = drawn_ ? "\r\033[K" : "";
  out += lines;
  writeAll(out);
  drawn_ = false;
}

void ProgressMeter::watch() {
  std::unique_lock lock(mutex_);
  if (stopped_.wait_until(lock, start_ + kDelay, [&] { return stopping_; })) return;
  const auto every = terminal_ ? kRedraw : kLogEvery;
  lastAt_ = Clock::now();
  lastWritten_ = counts_.written.load(std::memory_order_relaxed);
  lastJoined_ = counts_.joined.load(std::memory_order_relaxed);
  for (;;) {
    draw();
    if (stopped_.wait_for(lock, every, [&] { return stopping_; })) return;
  }
}

void ProgressMeter::draw() {
  const Clock::time_point now = Clock::now();
  const std::uint64_t firstBytes = counts_.firstBytes.load(std::memory_order_relaxed);
  const std::uint64_t joined = counts_.joined.load(std::memory_order_relaxed);
  const std::uint64_t rows = counts_.rows.load(std::memory_order_relaxed);
  const std::uint64_t written = counts_.written.load(std::memory_order_relaxed);
  const double seconds = std::chrono::duration<double>(now - lastAt_).count();
  if (seconds > 0.05) {
    // Smoothed over about two seconds: steady enough to read, quick to follow.
    const double weight = std::min(1.0, seconds / 2);
    auto smooth = [&](double& rate, std::uint64_t now, std::uint64_t before) {
      const double got = static_cast<double>(now - std::min(now, before)) / seconds;
      rate = rate < 0 ? got : rate + weight * (got - rate);
    };
    smooth(writeRate_, written, lastWritten_);
    smooth(joinRate_, joined, lastJoined_);
    lastAt_ = now;
    lastWritten_ = written;
    lastJoined_ = joined;
  }
  // The time left once the join moves: the first table's bytes at their rate.
  double left = -1;
  if (firstBytes != 0 && joined != 0 && joinRate_ > 0 && joined < firstBytes)
    left = static_cast<double>(firstBytes - joined) / joinRate_;
  std::string line = detail::progressLine(firstBytes, joined, rows, written, writeRate_, left);
  if (!terminal_) return writeAll(line + "\n");
  // One line that never wraps, or the next redraw could not take it back.
  const std::size_t width = terminalWidth();
  if (line.size() >= width) line.resize(width > 1 ? width - 1 : 0);
  writeAll("\r" + line + "\033[K");
  drawn_ = true;
}

}  // namespace natjoin::io
