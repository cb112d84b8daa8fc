// What both table-file readers share for a field that needs no escape: where
// its text stops, eight bytes a step (its cell is appendPlainCell's).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "input/scanner.h"

namespace natjoin::format::detail {

// Where a field's text stops: the first byte of [p, end) that is `a`, `b`, a
// single quote, a backslash or a control byte, and whether a comma came
// before it (looked for with kCommas only).
struct FieldStop {
  const char* at;
  bool comma;
};

// Inlined: a call a field costs more than most fields' look.
template <bool kCommas>
[[gnu::always_inline]] inline FieldStop fieldStop(const char* p, const char* end, char a, char b) {
  bool comma = false;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pa = eachByte(a), pb = eachByte(b);
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t m = firstMarks(w, pa) | firstMarks(w, pb) |
                              firstMarks(w, eachByte('\'')) | firstMarks(w, eachByte('\\')) |
                              controlMarks(w);
      // A comma's mark below the stop's is a true one: false marks lie above true ones.
      const std::uint64_t commas = kCommas ? firstMarks(w, eachByte(',')) : 0;
      if (m != 0) return {p + (std::countr_zero(m) >> 3), comma || (commas & ((m & -m) - 1)) != 0};
      comma = comma || commas != 0;
    }
  }
  for (; p != end; ++p) {
    const char c = *p;
    if (c == a || c == b || c == '\'' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      return {p, comma};
    comma = comma || (kCommas && c == ',');
  }
  return {end, comma};
}

}  // namespace natjoin::format::detail
