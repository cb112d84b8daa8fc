#include "format/cell_escape.h"

#include <array>

#include "debug_assert.h"
#include "table/bare.h"
#include "table/writer.h"

namespace natjoin::format {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What each byte asks of a cell's spelling: an escape, or (a comma, a
// double quote) quotes.
constexpr unsigned char kEscape = 1, kComma = 2, kDoubleQuote = 4;
constexpr std::array<unsigned char, 256> kNeeds = [] {
  std::array<unsigned char, 256> needs{};
  for (int c = 0; c < 256; ++c)
    if (escapedInCell(static_cast<unsigned char>(c))) needs[c] = kEscape;
  needs[','] = kComma;
  needs['"'] = kDoubleQuote;
  return needs;
}();

}  // namespace

void appendEscapedCell(std::string& out, std::string_view cell) {
  // One pass without a branch a byte finds what the cell needs: most need nothing.
  unsigned char needs = 0;
  for (char c : cell) needs |= kNeeds[static_cast<unsigned char>(c)];
  if (!(needs & kEscape))
    return appendPlainCell(out, cell, (needs & kComma) != 0, (needs & kDoubleQuote) != 0);
  std::string escaped;
  for (char ch : cell) {
    const auto c = static_cast<unsigned char>(ch);
    if (!escapedInCell(c)) {
      escaped += ch;
      continue;
    }
    escaped += '\\';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 15];
  }
  appendCell(out, escaped, BareCells::kReadBack);
}

void appendUnescaped(std::string& out, std::string_view escaped) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    // Every backslash of an escaped cell opens an escape; a lone one is kept.
    if (c == '\\' && i + 2 < escaped.size()) {
      const int hi = hexValue(escaped[i + 1]);
      const int lo = hexValue(escaped[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi << 4 | lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
}

}  // namespace natjoin::format
