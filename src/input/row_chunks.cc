#include "input/row_chunks.h"

#include <algorithm>

#include "debug_assert.h"
#include "input/scanner.h"

namespace natjoin {

RowChunks::RowChunks(std::span<const RowPart> parts, std::size_t size)
    : parts_(parts), size_(std::max<std::size_t>(size, 1)) {
  begins_.reserve(parts.size() + 1);
  std::size_t bytes = 0;
  for (const RowPart& part : parts) {
    begins_.push_back(bytes);
    bytes += part.rows.size();
  }
  begins_.push_back(bytes);
  count_ = (bytes + size_ - 1) / size_;
}

std::size_t RowChunks::partAt(std::size_t at) const {
  NATJOIN_ASSERT(at < begins_.back());
  // The last part that begins at or before `at`: an empty one begins where
  // the next does, and so is never it.
  return std::upper_bound(begins_.begin(), begins_.end() - 1, at) - begins_.begin() - 1;
}

std::size_t RowChunks::rowStartIn(std::size_t at, std::size_t end) const {
  NATJOIN_ASSERT(at < end && end <= begins_.back());
  const std::size_t p = partAt(at);
  const std::size_t local = at - begins_[p];
  if (local == 0) return at;  // every part begins with a row
  // The search stops at `end`: cutting a long row at many places reads each
  // piece of it once. A row starts where the next part begins.
  const std::string_view rows = parts_[p].rows;
  const std::size_t stop = std::min(rows.size(), end - begins_[p]);
  const std::size_t nl = rows.substr(local - 1, stop - local).find('\n');
  if (nl != std::string_view::npos) return at + nl;
  return begins_[p + 1] < end ? begins_[p + 1] : std::string_view::npos;
}

std::size_t RowChunks::rowStartFrom(std::size_t at) const {
  if (at >= begins_.back()) return begins_.back();
  const std::size_t p = partAt(at);
  return begins_[p] + lineStartFrom(parts_[p].rows, at - begins_[p]);
}

RowChunks::Bytes RowChunks::bytesOf(std::size_t c) const {
  NATJOIN_ASSERT(c < count());
  const std::size_t at = c * size_, end = std::min(begins_.back(), at + size_);
  const std::size_t from = rowStartIn(at, end);
  if (from == std::string_view::npos) return Bytes{at, at};
  const std::size_t to = c + 1 >= count_ ? begins_.back() : rowStartFrom(end);
  NATJOIN_ASSERT(from < to);
  return Bytes{from, to};
}

const char* RowChunks::piecesOf(std::size_t c, std::vector<RowPart>& pieces) const {
  pieces.clear();
  const Bytes b = bytesOf(c);
  if (b.from == b.to) {
    const std::size_t p = partAt(b.from);
    return parts_[p].rows.data() + (b.from - begins_[p]);
  }
  for (std::size_t p = partAt(b.from); p < parts_.size() && begins_[p] < b.to; ++p) {
    const RowPart& part = parts_[p];
    if (part.rows.empty()) continue;
    const std::size_t from = std::max(b.from, begins_[p]) - begins_[p];
    const std::size_t to = std::min(b.to, begins_[p + 1]) - begins_[p];
    pieces.push_back(RowPart{part.rows.substr(from, to - from), part.offset + from});
  }
  return pieces.back().rows.data() + pieces.back().rows.size();
}

RowPart RowChunks::operator[](std::size_t c) const {
  NATJOIN_ASSERT(parts_.size() == 1);
  const Bytes b = bytesOf(c);
  const RowPart& part = parts_.front();
  return RowPart{part.rows.substr(b.from, b.to - b.from), part.offset + b.from};
}

}  // namespace natjoin
