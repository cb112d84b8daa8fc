// The first table's rows when they are not held whole: handed on a block at a
// time by whatever reads them, in the engine's row form, so that the join
// streams a table of any size in bounded memory.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "diag/diagnostics.h"

namespace natjoin {

class RowSource {
 public:
  // Whole row lines, in pieces that follow one another; per piece, the offset
  // its first byte stands at for warnings (rows give offsets from there).
  struct Block {
    std::vector<std::string_view> pieces;
    std::vector<std::size_t> offsets;
  };

  virtual ~RowSource() = default;
  // The next block, the one given before it given up; false once every row
  // was given. A failure to read is thrown.
  virtual bool next(Block& block) = 0;
  // Rewrites the offsets `diagnostics` keeps into the block given last to
  // ones that stay meaningful once it is given up. Call before next().
  virtual void settle(Diagnostics& diagnostics) const = 0;
  // The bytes the source reads in all, when known before (0 if not): for the
  // progress meter.
  virtual std::size_t totalBytes() const { return 0; }
  // The bytes read so far, for the progress meter.
  virtual std::size_t bytesRead() const { return 0; }
};

}  // namespace natjoin
