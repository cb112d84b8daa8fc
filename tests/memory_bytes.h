// Bytes held in memory as a streamed table file's source, handed on a few at
// a time so that reads stop anywhere.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "format/table_stream.h"

namespace natjoin::testing {

class MemoryBytes : public format::ByteSource {
 public:
  MemoryBytes(std::string_view bytes, std::size_t most) : rest_(bytes), most_(most) {}
  std::size_t read(char* to, std::size_t size) override {
    const std::size_t n = std::min({size, most_, rest_.size()});
    std::memcpy(to, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t most_;
};

}  // namespace natjoin::testing
