// Whole rows cut into chunks for threads: the input into stretches to cut
// into tables, the first table into chunks to join.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace natjoin {

// A stretch of whole rows and the offset its first byte stands at, for warnings.
struct RowPart {
  std::string_view rows;
  std::size_t offset;
};

// Parts of whole rows cut on a grid of about `size` bytes each: chunk k of a
// part runs from the row start at or after byte k * size to the one at or
// after (k + 1) * size, found when the chunk is asked for, so that no byte is
// read before its chunk is joined (a mapped input's pages are read in then).
// A chunk is empty when no row starts in its step (a longer row runs through
// it); each row is read once, by the chunk it starts in.
class RowChunks {
 public:
  // `parts` is to outlive the chunks; `size` is at least 1.
  RowChunks(std::span<const RowPart> parts, std::size_t size);
  std::size_t count() const { return firsts_.back(); }
  // Chunk c (c < count()), of its part's rows, in the parts' order.
  RowPart operator[](std::size_t c) const;

 private:
  std::span<const RowPart> parts_;
  std::size_t size_;
  std::vector<std::size_t> firsts_;  // each part's first chunk, then count()
};

}  // namespace natjoin
