#include "zarn/base/utf8.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace zarn::base {
namespace {

TEST(Utf8Test, ValidPrefix) {
  struct Case {
    std::string_view text;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"", 0},
      {"plain ascii", 11},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 14},
      {"\xF4\x8F\xBF\xBF", 4},    // U+10FFFF
      {"ab\xF4\x90\x80\x80", 2},  // past U+10FFFF
      {"ab\xC0\xAF", 2},          // overlong
      {"ab\xE0\x80\xAF", 2},      // overlong
      {"ab\xED\xA0\x80", 2},      // encoded surrogate
      {"ab\x80", 2},              // stray continuation byte
      {"ab\xFF", 2},
      {"ab\xE2\x82", 2},                 // cut short by the end
      {std::string_view("a\0b", 3), 3},  // NUL is well-formed
      // Past runs of ASCII read a word at a time: a fault in the second word, a stray byte just
      // after one, a sequence across two words.
      {"0123456789abcdef\xC0\xAF", 16},
      {"0123456789a\x80", 11},
      {"0123456\xC3\xA9"
       "0123456789",
       19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(valid_utf8_prefix(c.text), c.prefix);
    EXPECT_EQ(is_valid_utf8(c.text), c.prefix == c.text.size());
  }
}

TEST(Utf8Test, LossyReplacesEachIllFormedSubsequenceOnce) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"a\xE2\x82", "a\xEF\xBF\xBD"},        // a sequence cut short: one replacement
      {"a\xF0\x9F\x98x", "a\xEF\xBF\xBDx"},  // three bytes of a four-byte sequence
      {"a\xE0\x80\xAF", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: byte by byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},    // encoded surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_lossy_utf8(c.text), c.shown);
  }
}

}  // namespace
}  // namespace zarn::base
