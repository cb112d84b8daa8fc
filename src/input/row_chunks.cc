#include "input/row_chunks.h"

#include <algorithm>

#include "debug_assert.h"
#include "input/scanner.h"

namespace natjoin {

namespace {

// Where the first line that begins in [at, end) of `text` begins (0 < at <=
// end <= its size), or npos when none does there. The search stops at `end`:
// cutting a long line at many places reads each piece of it once.
std::size_t lineStartIn(std::string_view text, std::size_t at, std::size_t end) {
  const std::size_t nl = text.substr(at - 1, end - at).find('\n');
  return nl == std::string_view::npos ? std::string_view::npos : at + nl;
}

}  // namespace

RowChunks::RowChunks(std::span<const RowPart> parts, std::size_t size)
    : parts_(parts), size_(std::max<std::size_t>(size, 1)) {
  firsts_.reserve(parts.size() + 1);
  std::size_t chunks = 0;
  for (const RowPart& part : parts) {
    firsts_.push_back(chunks);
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
  const std::size_t at = k * size_;
  NATJOIN_ASSERT(at < part.rows.size());
  // The first row that starts in [at, at + size): none, and the chunk is empty,
  // inside a row that runs through it. The search stops there, so that a row
  // many steps long is read once, by the chunk it starts in, not once a step.
  const std::size_t from =
      k == 0 ? 0 : lineStartIn(part.rows, at, std::min(part.rows.size(), at + size_));
  if (from == std::string_view::npos) return RowPart{part.rows.substr(at, 0), part.offset + at};
  const std::size_t to =
      k + 1 >= chunks ? part.rows.size() : lineStartFrom(part.rows, (k + 1) * size_);
  NATJOIN_ASSERT(from <= to);
  return RowPart{part.rows.substr(from, to - from), part.offset + from};
}

}  // namespace natjoin
