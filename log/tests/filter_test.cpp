#include "zarn/log/filter.hpp"

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace zarn::log {
namespace {

struct MatchCase {
  std::string_view spec;
  Level level;
  std::string_view target;
  bool allowed;
};

constexpr std::string_view kDefault = "info,zarn_mcp=debug";

TEST(FilterTest, Matching) {
  static constexpr MatchCase kCases[] = {
      // The default: the program's own targets from DEBUG, everything else from INFO, no TRACE.
      {kDefault, Level::kDebug, "zarn_mcp", true},
      {kDefault, Level::kDebug, "zarn_mcp::server", true},
      {kDefault, Level::kDebug, "zarn_mcp::transport::http", true},
      {kDefault, Level::kTrace, "zarn_mcp::server", false},
      {kDefault, Level::kInfo, "sqlite::query", true},
      {kDefault, Level::kDebug, "sqlite::query", false},
      {kDefault, Level::kDebug, "sqlite::pool", false},
      {kDefault, Level::kError, "anything", true},
      // A bare level applies to every target.
      {"warn", Level::kInfo, "zarn_mcp", false},
      {"warn", Level::kWarn, "zarn_mcp", true},
      {"warn", Level::kError, "sqlite::pool", true},
      // Empty pieces are ignored.
      {"warn,,zarn_mcp=info", Level::kInfo, "zarn_mcp::server", true},
      {"warn,,zarn_mcp=info", Level::kDebug, "zarn_mcp::server", false},
      {"warn,,zarn_mcp=info", Level::kInfo, "sqlite::query", false},
      // The longest matching target decides, whatever the order of the directives.
      {"zarn_mcp=error,zarn_mcp::server=trace", Level::kTrace, "zarn_mcp::server", true},
      {"zarn_mcp::server=trace,zarn_mcp=error", Level::kTrace, "zarn_mcp::server", true},
      {"zarn_mcp::server=trace,zarn_mcp=error", Level::kWarn, "zarn_mcp", false},
      // Targets match as plain prefixes.
      {"zarn=debug", Level::kDebug, "zarn_mcp", true},
      {"zarn_mcp::server=debug", Level::kDebug, "zarn_mcp", false},
      // A targetless directive ranks below every targeted one, even a less verbose one.
      {"trace,zarn_mcp=error", Level::kWarn, "zarn_mcp", false},
      {"zarn_mcp=error,trace", Level::kWarn, "zarn_mcp", false},
      {"trace,zarn_mcp=error", Level::kTrace, "other", true},
      // No matching directive: dropped.
      {"zarn_mcp=trace", Level::kError, "sqlite::query", false},
      // off silences its targets, including errors.
      {"off", Level::kError, "zarn_mcp", false},
      {"debug,sqlite=off", Level::kError, "sqlite::pool", false},
      {"debug,sqlite=off", Level::kDebug, "zarn_mcp", true},
      {"zarn_mcp=OFF,INFO", Level::kError, "zarn_mcp", false},
      // Level names in any letter case.
      {"WARN", Level::kWarn, "x", true},
      {"zarn_mcp=DeBuG", Level::kDebug, "zarn_mcp", true},
      {"Trace", Level::kTrace, "x", true},
      // A repeated target: the later directive counts.
      {"zarn_mcp=error,zarn_mcp=debug", Level::kDebug, "zarn_mcp", true},
      {"debug,error", Level::kDebug, "x", false},
      // No directives at all: nothing passes.
      {"", Level::kError, "zarn_mcp", false},
      {",,,", Level::kError, "zarn_mcp", false},
  };
  for (const MatchCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "spec \"" << c.spec << "\" target " << c.target
                                      << " level " << static_cast<int>(c.level));
    auto filter = Filter::parse(c.spec);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->allows(c.level, c.target), c.allowed);
  }
}

TEST(FilterTest, RejectsAnyBadPiece) {
  static constexpr std::string_view kBad[] = {
      "zarn_mcp=loud", "info,zarn_mcp=loud",
      "verbose",       "=info",
      "zarn_mcp",      "zarn_mcp=",
      " info",         "info ",
      "a=b=c",         "warning",
  };
  for (std::string_view spec : kBad) {
    EXPECT_FALSE(Filter::parse(spec).has_value()) << "spec \"" << spec << "\"";
  }
}

TEST(FilterTest, DefaultConstructedLetsNothingThrough) {
  Filter filter;
  EXPECT_FALSE(filter.allows(Level::kError, "zarn_mcp"));
  EXPECT_FALSE(filter.most_verbose().has_value());
}

TEST(FilterTest, MostVerbose) {
  struct Case {
    std::string_view spec;
    std::optional<Level> expected;
  };
  static const Case kCases[] = {
      {"info,zarn_mcp=debug", Level::kDebug}, {"error", Level::kError},
      {"error,sqlite=trace", Level::kTrace},  {"off", std::nullopt},
      {"warn,zarn_mcp=off", Level::kWarn},    {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.spec);
    auto filter = Filter::parse(c.spec);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->most_verbose(), c.expected);
  }
}

}  // namespace
}  // namespace zarn::log
