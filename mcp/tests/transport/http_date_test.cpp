/*
 * Checks that format_http_date writes a time point in IMF-fixdate form.
 */
#include "transport/http_date.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

TEST(HttpDate, ImfFixdate) {
  using namespace std::chrono;
  EXPECT_EQ(format_http_date(system_clock::time_point(seconds(784111777))),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  // The 999 ms are dropped rather than rounded, so the second stays unchanged.
  EXPECT_EQ(format_http_date(system_clock::time_point(seconds(1709251199) + milliseconds(999))),
            "Thu, 29 Feb 2024 23:59:59 GMT");
}

}  // namespace
}  // namespace zarn::mcp
