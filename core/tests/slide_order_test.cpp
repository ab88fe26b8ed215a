/*
 * Tests that a name yields its leading decimal number only when a hyphen follows it, and that
 * slide ordering puts numbered names first by number, breaking ties and ordering unnumbered names
 * by bytes.
 */
#include "zarn/core/project/slide_order.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::core {
namespace {

TEST(SlideNumberTest, ReadsLeadingDigitsBeforeHyphen) {
  // The cases include the largest uint64 (accepted) and one more (overflow gives nullopt). A name
  // with no hyphen, a non-ASCII digit or an empty name gives no number, while "12-" with nothing
  // after still gives 12.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"03-pricing.html", 3},
      {"007-x.html", 7},
      {"0-x.html", 0},
      {"12-", 12},
      {"18446744073709551615-x.html", 18446744073709551615ULL},
      {"18446744073709551616-x.html", std::nullopt},
      {"99999999999999999999-x.html", std::nullopt},
      {"2.html", std::nullopt},
      {"3a-x.html", std::nullopt},
      {"-4-x.html", std::nullopt},
      {"12", std::nullopt},
      {"", std::nullopt},
      {"\xd9\xa1-x.html", std::nullopt},  // ARABIC-INDIC DIGIT ONE is not a digit here
  };
  for (const auto& [name, number] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(slide_number(name), number);
  }
}

TEST(SlideNumberTest, SlideOrderComparison) {
  // Unnumbered names sort by byte, so "B" (0x42) precedes "a" (0x61).
  EXPECT_EQ(slide_order({"01-b.html", "1-a.html", "10-a.html", "2-b.html", "B.html", "a.html"}),
            (std::vector<std::string>{"01-b.html", "1-a.html", "2-b.html", "10-a.html", "B.html",
                                      "a.html"}));
  EXPECT_TRUE(slide_order_less("10-a.html", "a.html"));
  EXPECT_FALSE(slide_order_less("a.html", "10-a.html"));
  EXPECT_TRUE(slide_order_less("2-b.html", "10-a.html"));
  EXPECT_TRUE(slide_order_less("01-b.html", "1-a.html"));  // equal numbers: bytes
  EXPECT_TRUE(slide_order_less("B.html", "a.html"));
  // Equal names are never less, as a strict ordering for sorting needs.
  EXPECT_FALSE(slide_order_less("a.html", "a.html"));
}

}  // namespace
}  // namespace zarn::core
