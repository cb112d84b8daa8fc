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

// Tells `spent`, when given, of `whole` as it is read front to back, each
// time some MiB more are read (spendUpTo).
class SpentInOrder {
 public:
  SpentInOrder(const SpentInput* spent, std::string_view whole)
      : spent_(spent), whole_(whole), told_(whole.data()) {}
  // All of `whole` before `at` is read.
  void readTo(const char* at) {
    if (!spent_ || at - told_ < kStretch) return;
    spendUpTo(spent_, whole_, at);
    told_ = at;
  }

 private:
  static constexpr std::ptrdiff_t kStretch = std::ptrdiff_t{16} << 20;
  const SpentInput* spent_;
  std::string_view whole_;
  const char* told_;  // the end of what `spent` was last told
};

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
  // Piece `k`, which ends at `end` in `whole`, is done.
  void done(std::size_t k, const char* end);

  // A piece begun, done when it goes (by an exception too).
  class Piece {
   public:
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;
    ~Piece() { groups_.done(k_, end_); }

   private:
    friend class SpentGroups;
    Piece(SpentGroups& groups, std::size_t k, const char* end)
        : groups_(groups), k_(k), end_(end) {}
    SpentGroups& groups_;
    std::size_t k_;
    const char* end_;
  };
  // Begins piece `k`, which ends at `end`, once the group two before its own
  // is told, so that no more than about three groups are held: every piece
  // before `k` must be begun already, and none of them wait for a later one.
  [[nodiscard]] Piece begin(std::size_t k, const char* end);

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
