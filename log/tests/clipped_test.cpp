/*
 * Checks clipped against kClippedBytes: values up to the limit come back unchanged, and longer
 * ones are cut and suffixed with the number of dropped bytes, without splitting a multi-byte UTF-8
 * character.
 */
#include <string>

#include <gtest/gtest.h>

#include "zarn/log/log.hpp"

namespace zarn::log {
namespace {

TEST(ClippedTest, KeepsShortValuesAndCutsLongOnesAtACharacter) {
  const std::string at_limit(kClippedBytes, 'a');
  // "é" is two bytes: the one that would straddle the limit is left out whole.
  const std::string accents = std::string(kClippedBytes - 1, 'a') + "\xC3\xA9" + "bc";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // In the accents case, limit-1 bytes are kept, so the two-byte character plus "bc" make up the
  // four dropped bytes.
  const Case kCases[] = {
      {"empty", "", ""},
      {"short", "http://evil.example", "http://evil.example"},
      {"at the limit", at_limit, at_limit},
      {"one byte over", at_limit + "b", at_limit + "... (+1 bytes)"},
      {"7 KiB", std::string(7168, 'e'), std::string(kClippedBytes, 'e') + "... (+6912 bytes)"},
      {"a character across the limit", accents,
       std::string(kClippedBytes - 1, 'a') + "... (+4 bytes)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clipped(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zarn::log
