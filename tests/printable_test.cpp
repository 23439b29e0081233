// SPDX-License-Identifier: MIT
// Text from outside printed on one line: what is escaped and what is kept.

#include <gtest/gtest.h>

#include <string>

#include "util/printable.h"

namespace zirlep3 {
namespace {

TEST(Printable, EscapesWhatATerminalWouldActOnAndKeepsTheRest) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain/path name.png", "plain/path name.png"},
      {"two\nlines\r\tand a tab", "two\\nlines\\r\\tand a tab"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"bell\a del\x7f", "bell\\x07 del\\x7f"},
      // Letters of other languages, in UTF-8, are kept as they are.
      {"\xc5\x9b\xc4\x87\xe2\x82\xac\xf0\x9f\x96\xbc.png", "\xc5\x9b\xc4\x87\xe2\x82\xac\xf0\x9f\x96\xbc.png"},
      // A C1 control, in UTF-8 or as a bare byte: CSI opens an escape sequence on some terminals.
      {"\xc2\x9b" "31m", "\\u009b31m"},
      {"\x9b" "31m", "\\x9b31m"},
      // Format and separator characters: a right-to-left override, an
      // isolate, the line and paragraph separators, a zero-width space, the
      // byte order mark, the soft hyphen, a tag past U+FFFF; beside them, a
      // no-break space and a right-to-left letter are kept.
      {"1991-03-05\xe2\x80\xae" "x", "1991-03-05\\u202ex"},
      {"\xe2\x81\xa6\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\x8b", "\\u2066\\u2028\\u2029\\u200b"},
      {"\xef\xbb\xbf\xc2\xad", "\\ufeff\\u00ad"},
      {"\xf3\xa0\x80\x81", "\\U000e0001"},
      {"\xc2\xa0\xd7\x90", "\xc2\xa0\xd7\x90"},
      // Bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong form, a surrogate.
      {"\x80", "\\x80"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable(c.in), c.out) << c.out;
    EXPECT_EQ(quote(c.in), "'" + c.out + "'");
  }
}

}  // namespace
}  // namespace zirlep3
