#include "format/cell_escape.h"

#include "table/writer.h"

namespace natjoin::format {

namespace {

constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void appendEscapedCell(std::string& out, std::string_view cell) {
  std::size_t plain = 0;
  while (plain < cell.size() && !escapedInCell(static_cast<unsigned char>(cell[plain]))) ++plain;
  if (plain == cell.size()) return appendCell(out, cell);
  std::string escaped(cell.substr(0, plain));
  for (std::size_t i = plain; i < cell.size(); ++i) {
    const auto c = static_cast<unsigned char>(cell[i]);
    if (!escapedInCell(c)) {
      escaped += static_cast<char>(c);
      continue;
    }
    escaped += '\\';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 15];
  }
  appendCell(out, escaped);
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
