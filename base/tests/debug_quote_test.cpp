/*
 * A table test pairs raw texts with their expected quoted forms, covering the escapes, control
 * characters, valid multibyte text and each kind of ill-formed bytes.
 */
#include "zarn/base/debug_quote.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zarn::base {
namespace {

TEST(DebugQuoteTest, Escapes) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Each cut, overlong or surrogate sequence gets one U+FFFD per byte, because a rejected lead
  // drops only itself: "\xe2\x82" gives two replacements, the three-byte surrogate three.
  static constexpr Case kCases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {"esc\x1b[0m", R"("esc\u{1b}[0m")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {std::string_view("nul\0!", 5), R"("nul\0!")"},
      {"'single'", R"("'single'")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85", R"("\u{85}")"},
      {"bad\xff"
       "byte",
       "\"bad\xef\xbf\xbd"
       "byte\""},
      {"cut \xe2\x82", "\"cut \xef\xbf\xbd\xef\xbf\xbd\""},
      {"overlong \xc0\xaf", "\"overlong \xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : kCases) {
    std::string out;
    append_debug_quoted(out, c.text);
    // Streams the raw text on failure so that the failing case can be found.
    EXPECT_EQ(out, c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(DebugQuoteTest, OwnString) { EXPECT_EQ(debug_quoted("a\"b\xc2\x9b"), R"("a\"b\u{9b}")"); }

}  // namespace
}  // namespace zarn::base
