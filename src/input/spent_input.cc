/*
 * Reports to a callback how far an input has been consumed while its pieces finish on several
 * threads in any order. Each group of consecutive pieces has a countdown; the thread that takes it
 * to zero makes the call, then sets the flag on which begin() holds back pieces two groups later.
 */
#include "input/spent_input.h"

#include <algorithm>

#include "debug_assert.h"

namespace natjoin {

void spendUpTo(const SpentInput* spent, std::string_view whole, const char* end) {
  if (!spent) return;
  NATJOIN_ASSERT(end >= whole.data() && end <= whole.data() + whole.size());
  (*spent)(whole.substr(0, static_cast<std::size_t>(end - whole.data())));
}

SpentGroups::SpentGroups(const SpentInput* spent, std::string_view whole, std::size_t pieces,
                         std::size_t perGroup)
    : spent_(spent), whole_(whole), pieces_(pieces), perGroup_(std::max<std::size_t>(perGroup, 1)) {
  // The arrays stay unallocated here, so begin() and done() must test spent_ before indexing them.
  if (!spent_) return;
  const std::size_t groups = (pieces_ + perGroup_ - 1) / perGroup_;
  ends_.assign(groups, nullptr);
  left_ = std::make_unique<std::atomic<std::size_t>[]>(groups);
  told_ = std::make_unique<std::atomic<bool>[]>(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    // The last group may be short: 10 pieces by 4 make 3 groups, counting 4, 4 and 2.
    left_[g].store(std::min(perGroup_, pieces_ - g * perGroup_), std::memory_order_relaxed);
    told_[g].store(false, std::memory_order_relaxed);
  }
}

SpentGroups::Piece SpentGroups::begin(std::size_t k, const char* end) {
  constexpr std::size_t kAhead = 2;
  // With 4 per group, piece 8 waits for group 0; pieces 0 to 7 never wait.
  if (spent_ && k / perGroup_ >= kAhead) {
    const std::atomic<bool>& told = told_[k / perGroup_ - kAhead];
    while (!told.load(std::memory_order_acquire)) told.wait(false, std::memory_order_acquire);
  }
  return Piece(*this, k, end);
}

void SpentGroups::done(std::size_t k, const char* end) {
  if (!spent_) return;
  NATJOIN_ASSERT(k < pieces_ && end >= whole_.data() && end <= whole_.data() + whole_.size());
  const std::size_t g = k / perGroup_;
  if (k + 1 == std::min((g + 1) * perGroup_, pieces_)) ends_[g] = end;
  // The last piece's end is written before its count: whoever counts the group out sees it.
  if (left_[g].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Groups can finish out of order or together, so calls may overlap and a shorter stretch may
  // follow a longer one.
  spendUpTo(spent_, whole_, ends_[g]);
  // Set only after the callback returns, so a waiter in begin() resumes with that call complete.
  told_[g].store(true, std::memory_order_release);
  told_[g].notify_all();
}

}  // namespace natjoin
