// The counts a run keeps of its own progress, for whoever shows them.
#pragma once

#include <atomic>
#include <cstdint>

namespace natjoin {

// A run's counts as it goes, for a meter: raised by the run's threads, read
// from any thread. The run never waits on them and they change no output.
struct Progress {
  std::atomic<std::uint64_t> firstBytes{0};  // the first table's rows, in bytes; 0 until known
  std::atomic<std::uint64_t> joined{0};      // of those, joined so far
  std::atomic<std::uint64_t> rows{0};        // result rows written so far
  std::atomic<std::uint64_t> written{0};     // output bytes so far, the input's copy among them
};

}  // namespace natjoin
