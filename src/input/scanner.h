// Cutting the input into lines, list entries and row cells. Every result is a
// view into the text being scanned; nothing is copied.
#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "table/bare.h"

namespace natjoin {

// Removes spaces (the space character only) from both ends.
std::string_view trimSpaces(std::string_view s);

// True when the line holds nothing but spaces; the reader skips such lines.
inline bool isBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

// Takes the next line that is not blank off the front of `text` and stores it in
// `line`, without its line feed and without a carriage return that ends it.
// Returns false, leaving `line` empty, once `text` holds no such line. Inline:
// the reader and the join call it once per row line, millions of times.
inline bool readNextLine(std::string_view& text, std::string_view& line) {
  while (!text.empty()) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    std::size_t len = nl ? static_cast<const char*>(nl) - text.data() : text.size();
    line = text.substr(0, len);
    text.remove_prefix(nl ? len + 1 : len);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!isBlank(line)) return true;
  }
  line = {};
  return false;
}

// Where the first line that begins at or after byte `at` of `text` begins: a
// place to cut text into runs of whole lines (0 and the end stay as they are).
inline std::size_t lineStartFrom(std::string_view text, std::size_t at) {
  if (at == 0 || at >= text.size()) return std::min(at, text.size());
  const std::size_t nl = text.find('\n', at - 1);
  return nl == std::string_view::npos ? text.size() : nl + 1;
}

enum class Nesting { kFlat, kParentheses };

// Takes the next comma-separated entry off the front of `list` and returns it
// with the spaces around it removed; the entry runs to the end of `list` when no
// comma follows. With kParentheses, commas inside parentheses do not separate.
std::string_view readNextWord(std::string_view& list, Nesting nesting = Nesting::kFlat);

// True when the line opens with a digit or a single quote: a row of the current table.
inline bool isRowLine(std::string_view line) {
  return !line.empty() && ((line[0] >= '0' && line[0] <= '9') || line[0] == '\'');
}

// Appends the cells of a row line to `cells`. Cells are separated by commas and
// trimmed of spaces; a text cell opens with a quote and closes at the first quote
// followed, after optional spaces, by a comma or the end of the line (else it runs
// to the end of the line). A comma that ends the line adds no cell.
void readRowCells(std::string_view line, std::vector<std::string_view>& cells);

// Whether a cell begins or ends with a tab, which the scanner does not trim:
// worth a warning.
inline bool hasTabAtEnds(std::string_view cell) {
  return !cell.empty() && (cell.front() == '\t' || cell.back() == '\t');
}

// What readRowCells saw of a row line besides its cells.
// The first `c` in [p, end), or end. Eight bytes a step where the machine is
// little-endian: a byte loop spends a compare and a branch on every byte of a row.
inline const char* findByte(const char* p, const char* end, char c) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      w ^= pattern;  // bytes equal to c are now zero
      // The lowest set bit marks the first zero byte (higher ones may be false).
      const std::uint64_t zero = (w - kOnes) & ~w & (kOnes << 7);
      if (zero) return p + (std::countr_zero(zero) >> 3);
    }
  }
  while (p != end && *p != c) ++p;
  return p;
}

// `c` in each of eight bytes.
constexpr std::uint64_t eachByte(char c) {
  return 0x0101010101010101ULL * static_cast<unsigned char>(c);
}

// The bytes of `w` equal to `c` (`pattern` = eachByte(c)) marked at their top
// bit: the lowest mark is exact, higher ones may be false (a borrow), and
// there is none when no byte is `c`. Cheaper than zeroBytes() where only the
// first match, or whether there is one, matters.
constexpr std::uint64_t firstMarks(std::uint64_t w, std::uint64_t pattern) {
  const std::uint64_t x = w ^ pattern;
  return (x - eachByte(1)) & ~x & eachByte(static_cast<char>(0x80));
}

// The same for the bytes below 0x20: tab, line feed, CR and the other controls.
constexpr std::uint64_t controlMarks(std::uint64_t w) {
  return (w - eachByte(0x20)) & ~w & eachByte(static_cast<char>(0x80));
}

// Per byte of the eight of `w`, its top bit when the byte is zero: exact, no
// byte marked for a zero below it.
inline std::uint64_t zeroBytes(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

// The eight bytes at q as a word, the first byte lowest.
inline std::uint64_t loadWord(const char* q) {
  std::uint64_t w;
  std::memcpy(&w, q, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Calls look(w) for each eight bytes of [p, end) in turn, the first byte
// lowest, the last few in a word of their own padded with zero bytes; stops
// and returns false as soon as look() does.
template <class Look>
bool eachWord(const char* p, const char* end, Look&& look) {
  const std::size_t size = end - p;
  for (; end - p >= 8; p += 8)
    if (!look(loadWord(p))) return false;
  const std::size_t left = end - p;
  if (left == 0) return true;
  std::uint64_t w = 0;
  if (size >= 8) {
    w = loadWord(end - 8) >> (8 * (8 - left));  // the last word again, its first bytes dropped
  } else {
    for (std::size_t i = 0; i < left; ++i)
      w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return look(w);
}

// The first byte of [p, end) that `marks` marks in the word it lies in, as
// firstMarks() does (its lowest mark exact), or end: eight bytes a step, the
// last few in the last word again, filled up with `pad`, a byte never marked.
// `stops` says the same of a byte, for ranges shorter than a word.
template <class Marks, class Stops>
const char* firstMarked(const char* p, const char* const end, char pad, Marks&& marks,
                        Stops&& stops) {
  if (end - p < 8) {
    while (p != end && !stops(*p)) ++p;
    return p;
  }
  for (; end - p >= 8; p += 8)
    if (const std::uint64_t m = marks(loadWord(p))) return p + (std::countr_zero(m) >> 3);
  const std::size_t left = end - p;
  if (left == 0) return end;
  const std::uint64_t w = (loadWord(end - 8) >> (8 * (8 - left))) | (eachByte(pad) << (8 * left));
  const std::uint64_t m = marks(w);
  return m ? p + (std::countr_zero(m) >> 3) : end;
}

#ifdef __SSE2__
// firstMarked() sixteen bytes a step, where every x86-64 has the instructions
// for it, for [p, end) of sixteen bytes or more: `hits` marks the bytes of
// sixteen (all bits of each, as _mm_cmpeq_epi8() does).
template <class Hits>
[[gnu::always_inline]] inline const char* firstHit16(const char* p, const char* const end,
                                                     Hits&& hits) {
  auto marks = [&](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    return static_cast<unsigned>(_mm_movemask_epi8(hits(v)));
  };
  for (; end - p >= 16; p += 16)
    if (const unsigned m = marks(p)) return p + std::countr_zero(m);
  if (p == end) return end;
  const unsigned m = marks(end - 16) >> (16 - (end - p));  // the last sixteen again
  return m ? p + std::countr_zero(m) : end;
}
#endif

// The first byte of [p, end) that is a, b or c (none of them zero), or end.
inline const char* firstOf(const char* p, const char* end, char a, char b, char c) {
#ifdef __SSE2__
  if (end - p >= 16) {
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    return firstHit16(p, end, [&](__m128i v) {
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                          _mm_cmpeq_epi8(v, vc));
    });
  }
#endif
  const std::uint64_t pa = eachByte(a), pb = eachByte(b), pc = eachByte(c);
  return firstMarked(
      p, end, '\0',
      [&](std::uint64_t w) { return firstMarks(w, pa) | firstMarks(w, pb) | firstMarks(w, pc); },
      [&](char x) { return x == a || x == b || x == c; });
}

// Whether no byte of [p, end) is a, b or c (none of them zero).
inline bool holdsNoneOf(const char* p, const char* end, char a, char b, char c) {
  return firstOf(p, end, a, b, c) == end;
}

// The line feeds in [p, end).
inline std::size_t lineFeeds(const char* p, const char* end) {
  std::size_t n = 0;
  for (; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))); ++p) ++n;
  return n;
}

// What a CSV line of plain cells is: no byte of `slow`, no empty field (two
// commas side by side, or one at either end); its fields, counted.
struct PlainFields {
  bool plain;
  std::size_t fields;
};

// Whether [p, end), not empty, is plain cells split by commas, as PlainFields
// says: eight bytes a step, the last few in a word of their own.
inline PlainFields plainFields(const char* p, const char* end, char a, char b, char c) {
  if (p == end || *p == ',' || end[-1] == ',') return {false, 0};
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t pa = kOnes * static_cast<unsigned char>(a);
  const std::uint64_t pb = kOnes * static_cast<unsigned char>(b);
  const std::uint64_t pc = kOnes * static_cast<unsigned char>(c);
  const std::uint64_t pComma = kOnes * static_cast<unsigned char>(',');
  std::size_t commas = 0;
  std::uint64_t before = 0;  // the last word's comma in its top byte, moved to bit 7
  // Bytes in memory order, the first one lowest.
  auto look = [&](std::uint64_t w) {
    // Bytes past the end are zero: no pattern and no comma is.
    if (zeroBytes(w ^ pa) | zeroBytes(w ^ pb) | zeroBytes(w ^ pc)) return false;
    const std::uint64_t comma = zeroBytes(w ^ pComma);
    if ((comma & ((comma << 8) | before)) != 0) return false;
    before = comma >> 56;
    // One bit at the top of each comma's byte: the bytes summed by a multiply,
    // no popcount instruction needed.
    commas += static_cast<std::size_t>(((comma >> 7) * kOnes) >> 56);
    return true;
  };
  if (!eachWord(p, end, look)) return {false, 0};
  return {true, commas + 1};
}

struct RowScan {
  // The line's text from its first cell to its last when it is already the row
  // as a result line writes it (appendRow's text), so it can be copied as is;
  // in the row form of table files, its texts may stand between double quotes
  // instead (those CSV quotes), which every spelling reads alike.
  std::string_view written;
  bool asWritten = false;
  bool openQuote = false;  // a text cell whose closing quote is missing
  bool tab = false;        // a cell that begins or ends with a tab
};

// The same, and what else the scan saw.
// `rule`: the run's bare cells, which `written` is spelt by.
template <BareCells rule>
RowScan scanCells(std::string_view line, std::vector<std::string_view>& cells);
inline RowScan scanRowCells(std::string_view line, std::vector<std::string_view>& cells,
                            BareCells rule = BareCells::kNumbers) {
  return rule == BareCells::kNumbers ? scanCells<BareCells::kNumbers>(line, cells)
                                     : scanCells<BareCells::kReadBack>(line, cells);
}

// scanRowCells() for a row of a table, not of a result: in the row form of
// table files, a comma that ends the line opens an empty last cell. Only a
// line of a file kept as it stands ends so (the row form writes an empty text
// ''); a result line ends so where its last cell is missing.
inline RowScan scanTableRowCells(std::string_view line, std::vector<std::string_view>& cells,
                                 BareCells rule) {
  RowScan scan = scanRowCells(line, cells, rule);
  if (rule == BareCells::kReadBack && !line.empty() && line.back() == ',') {
    cells.emplace_back(line.data() + line.size(), 0);
    scan.asWritten = false;
  }
  return scan;
}

}  // namespace natjoin
