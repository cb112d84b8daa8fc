/*
 * Steps over runs of ASCII in blocks and checks everything else one sequence at a time, so the
 * offset stays on a sequence boundary and the first zero length marks the invalid byte.
 */
#include "format/utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace natjoin::format {

std::size_t utf8SequenceAt(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xbf;  // the bounds of the second byte
  // 0xc0 and 0xc1 could only begin overlong forms, so they return 0, as does a stray continuation
  // byte.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // e0 9f bf would spell U+07FF, which df bf already holds.
    if (c == 0xe0) lo = 0xa0;  // overlong
    if (c == 0xed) hi = 0x9f;  // surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;  // overlong
    if (c == 0xf4) hi = 0x8f;  // past U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first because b(1) may lie past the end; a sequence cut short there is
  // invalid.
  if (text.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xbf) return 0;
  return n;
}

std::size_t firstInvalidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII 32 or eight bytes a step: most table files are nearly all ASCII.
#ifdef __SSE2__
    while (text.size() - i >= 32) {
      const char* const at = text.data() + i;
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
      if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0) break;
      i += 32;
    }
#endif
    if (text.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // ASCII bytes ahead of a non-ASCII one in the block pass here singly, with n = 1.
    const std::size_t n = utf8SequenceAt(text.substr(i));
    if (n == 0) return i;
    i += n;
  }
  return text.size();
}

}  // namespace natjoin::format
