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

// Parts of whole rows, taken one after another, cut on a grid of about `size`
// bytes each: chunk k runs from the row start at or after byte k * size of
// them all to the one at or after (k + 1) * size, found when the chunk is
// asked for, so that no byte is read before its chunk is joined (a mapped
// input's pages are read in then). A chunk may take pieces of many parts: a
// table read as many short parts is joined in chunks of the same size as one
// read whole. A chunk is empty when no row starts in its step (a longer row
// runs through it); each row is read once, by the chunk it starts in.
class RowChunks {
 public:
  // `parts` is to outlive the chunks; `size` is at least 1.
  RowChunks(std::span<const RowPart> parts, std::size_t size);
  std::size_t count() const { return count_; }
  // Chunk c's rows (c < count()), into `pieces`: a piece of each part they
  // lie in, in the parts' order, none empty. Returns where they end in their
  // last part (an empty chunk's: where its step begins).
  const char* piecesOf(std::size_t c, std::vector<RowPart>& pieces) const;
  // Chunk c of rows given as one part: its one piece, empty or not.
  RowPart operator[](std::size_t c) const;

 private:
  // The part that byte `at` (< the parts' size) lies in.
  std::size_t partAt(std::size_t at) const;
  // Where the first row that starts in [at, end) starts, or npos.
  std::size_t rowStartIn(std::size_t at, std::size_t end) const;
  // Where the first row that starts at or after `at` starts, or the end.
  std::size_t rowStartFrom(std::size_t at) const;
  // Chunk c's bytes of all the parts, [from, to), from == to when it is empty.
  struct Bytes {
    std::size_t from, to;
  };
  Bytes bytesOf(std::size_t c) const;

  std::span<const RowPart> parts_;
  std::size_t size_;
  std::vector<std::size_t> begins_;  // each part's first byte among them all, then their size
  std::size_t count_ = 0;
};

}  // namespace natjoin
