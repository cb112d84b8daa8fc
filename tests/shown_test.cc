#include "io/shown.h"

#include <gtest/gtest.h>

#include <string>

namespace natjoin::io {
namespace {

TEST(Shown, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain name", "plain name"},
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},  // would retitle the terminal
      {"\x1b[2J", "\\x1b[2J"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"back\\slash", "back\\\\slash"},  // so that an escape shown is never the input's own text
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},         // C1 CSI, valid UTF-8 yet a control
      {"\xc2\xa0", "\xc2\xa0"},  // the first code point after the C1 range
      {"\x9b"
       "31m",
       "\\x9b31m"},                                  // a lone continuation byte
      {"\xe2\x82", "\\xe2\\x82"},                    // cut short
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text), c.shown) << c.shown;
}

TEST(Shown, CutsALongTextAfterSixtyCharacters) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {std::string(60, 'x'), std::string(60, 'x')},
      {std::string(61, 'x'), std::string(60, 'x') + "..."},
      {std::string(1 << 20, 'x'), std::string(60, 'x') + "..."},
      {std::string(59, 'x') + "\x1b\x1b", std::string(59, 'x') + "\\x1b..."},
      {std::string(59, 'x') + "\xc3\xa9\xc3\xa9", std::string(59, 'x') + "\xc3\xa9..."},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text), c.shown) << c.shown;
}

TEST(Shown, APathIsEscapedButNeverCut) {
  const std::string dir(200, 'd');
  EXPECT_EQ(shownPath(dir + "/\x1b[31m.in"), dir + "/\\x1b[31m.in");
}

}  // namespace
}  // namespace natjoin::io
