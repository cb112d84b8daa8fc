// What a run tells its caller of the input bytes it is done with.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace natjoin {

// Called with a stretch of the input that the run has read and will not read
// again soon, so that a mapped input can give its pages back. A hint: the
// bytes must stay readable, and the run may read them again.
using SpentInput = std::function<void(std::string_view)>;

// Tells `spent`, when given, of `whole` up to `end`: from its start, since
// pages mapped around a read may lie behind the bytes read last.
void spendUpTo(const SpentInput* spent, std::string_view whole, const char* end);

// The pieces `whole` is cut into, consecutive and done on several threads in
// any order: once every piece of a group of `perGroup` is done, `spent` is
// told in one call of `whole` up to the group's end (spendUpTo). A call costs
// every thread a flush of its TLB, whatever its size, so a group is best some
// MiB long.
class SpentGroups {
 public:
  // No calls at all when `spent` is null.
  SpentGroups(const SpentInput* spent, std::string_view whole, std::size_t pieces,
              std::size_t perGroup);
  // Before piece `k` is begun: waits until the group two before its own is
  // told, so that no more than about three groups are held. Every piece before
  // `k` must be begun, and each is to be done, even by an exception.
  void begin(std::size_t k) const;
  // Piece `k`, which ends at `end` in `whole`, is done.
  void done(std::size_t k, const char* end);

 private:
  const SpentInput* spent_;
  std::string_view whole_;
  std::size_t pieces_;
  std::size_t perGroup_;
  std::vector<const char*> ends_;                     // of each group's last piece
  std::unique_ptr<std::atomic<std::size_t>[]> left_;  // each group's pieces not done
  std::unique_ptr<std::atomic<bool>[]> told_;         // whether each group is told
};

}  // namespace natjoin
