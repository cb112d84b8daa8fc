#include "io/shown.h"

namespace natjoin::io {

namespace {

// The length of the valid UTF-8 sequence of two bytes or more that starts
// `text`, or 0 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t sequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(0);
  const auto cont = [&](std::size_t i) { return (byte(i) & 0xc0) == 0x80; };
  std::size_t n = 0;
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    n = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    n = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    n = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (!cont(i)) return 0;
  return n;
}

void appendHex(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xf];
}

}  // namespace

std::string shown(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t count = 0;  // characters and escapes shown so far
  std::size_t i = 0;
  for (; i < text.size() && count < limit; ++count) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
      out += '\\';
      out += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
      ++i;
    } else if (const std::size_t n = sequenceLength(text.substr(i)); n != 0) {
      // A C1 control (U+0080-U+009F, bytes C2 80-9F) such as CSI acts on some terminals.
      if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
        appendHex(out, c);
        appendHex(out, static_cast<unsigned char>(text[i + 1]));
      } else {
        out.append(text, i, n);
      }
      i += n;
    } else {
      appendHex(out, c);
      ++i;
    }
  }
  if (i < text.size()) out += "...";
  return out;
}

}  // namespace natjoin::io
