/*
 * Numbers the chunks of all parts in one sequence by size alone; a chunk's line borders are found
 * when it is asked for.
 */
#include "join/row_chunks.h"

#include <algorithm>

#include "debug_assert.h"
#include "input/scanner.h"

namespace natjoin {

RowChunks::RowChunks(std::span<const RowPart> parts, std::size_t size)
    : parts_(parts), size_(std::max<std::size_t>(size, 1)) {
  firsts_.reserve(parts.size() + 1);
  std::size_t chunks = 0;
  for (const RowPart& part : parts) {
    firsts_.push_back(chunks);
    // Rounds up: 10 bytes in chunks of 4 give 3, an empty part none.
    chunks += (part.rows.size() + size_ - 1) / size_;
  }
  firsts_.push_back(chunks);
}

RowPart RowChunks::operator[](std::size_t c) const {
  NATJOIN_ASSERT(c < count());
  // The last part whose first chunk is at most c: empty parts have none.
  const std::size_t p = std::upper_bound(firsts_.begin(), firsts_.end(), c) - firsts_.begin() - 1;
  const RowPart& part = parts_[p];
  const std::size_t k = c - firsts_[p], chunks = firsts_[p + 1] - firsts_[p];
  // Chunk k ends at the same edge where chunk k + 1 begins, so neighbours meet without a gap.
  auto edge = [&](std::size_t i) {
    return i >= chunks ? part.rows.size() : lineStartFrom(part.rows, i * size_);
  };
  const std::size_t from = edge(k);
  return RowPart{part.rows.substr(from, edge(k + 1) - from), part.offset + from};
}

}  // namespace natjoin
