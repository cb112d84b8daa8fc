// Bytes held in memory as a streamed table file's source, handed on a few at
// a time so that reads stop anywhere, or, `mapped`, whole, as a mapped file's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "format/table_stream.h"

namespace natjoin::testing {

class MemoryBytes : public format::ByteSource {
 public:
  MemoryBytes(std::string_view bytes, std::size_t most, bool mapped = false)
      : all_(bytes), rest_(bytes), most_(most), mapped_(mapped) {}
  std::size_t read(char* to, std::size_t size) override {
    const std::size_t n = std::min({size, most_, rest_.size()});
    std::memcpy(to, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }
  std::string_view whole() const override { return mapped_ ? all_ : std::string_view(); }
  // A stream parses a mapped source front to back, within its bytes.
  void parsed(std::size_t end) override {
    if (!mapped_ || end < parsed_ || end > all_.size())
      throw std::logic_error("parsed() out of order or past the end");
    parsed_ = end;
  }

 private:
  std::string_view all_, rest_;
  std::size_t most_;
  bool mapped_;
  std::size_t parsed_ = 0;
};

}  // namespace natjoin::testing
