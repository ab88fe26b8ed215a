/*
 * Checks how logging settings come from the ZARN_MCP_LOG filter text and the NO_COLOR variable,
 * then installs logging in child processes to check the exact lines written to standard error.
 * Filters are compared through probe(), which asks one filter six questions. The questions are
 * chosen so that the cases below give distinct answer patterns.
 */
#include "main/logging.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "zarn/log/log.hpp"

namespace zarn::mcp {
namespace {

using zarn::log::Level;

// What a filter lets through, probed at the levels and targets that tell the cases apart.
struct Verdicts {
  bool own_debug;      // DEBUG of zarn_mcp::server
  bool own_info;       // INFO of zarn_mcp
  bool library_debug;  // DEBUG of sqlite::query
  bool library_info;   // INFO of sqlite::pool
  bool own_trace;      // TRACE of zarn_mcp
  bool error;          // ERROR of zarn_mcp

  bool operator==(const Verdicts&) const = default;
};

// The results are listed in the same order as Verdicts' fields, because aggregate initialisation
// assigns them by position.
Verdicts probe(const zarn::log::Filter& f) {
  return {f.allows(Level::kDebug, "zarn_mcp::server"), f.allows(Level::kInfo, "zarn_mcp"),
          f.allows(Level::kDebug, "sqlite::query"),    f.allows(Level::kInfo, "sqlite::pool"),
          f.allows(Level::kTrace, "zarn_mcp"),         f.allows(Level::kError, "zarn_mcp")};
}

// The default lets this program's own targets through from DEBUG up and other targets from INFO
// up, and keeps TRACE off.
constexpr Verdicts kDefault{true, true, false, true, false, true};
constexpr Verdicts kNothing{false, false, false, false, false, false};

TEST(LoggingSettingsTest, Filter) {
  struct Case {
    const char* name;
    std::optional<std::string_view> value;
    Verdicts expected;
  };
  // Any unusable piece, such as bytes that are not UTF-8 or an unknown level, discards the whole
  // value and falls back to the default. An empty value, or one with only commas, lets nothing
  // through. Empty pieces between good ones are skipped. Level names ignore case.
  static const Case kCases[] = {
      {"not set", std::nullopt, kDefault},
      {"empty", "", kNothing},
      {"only commas", ",,", kNothing},
      {"not UTF-8", "warn\xff", kDefault},
      {"warn", "warn", {false, false, false, false, false, true}},
      {"empty piece ignored", "warn,,zarn_mcp=info", {false, true, false, false, false, true}},
      {"unknown level", "zarn_mcp=loud", kDefault},
      {"one bad piece among good ones", "error,zarn_mcp=loud", kDefault},
      {"off", "off", kNothing},
      {"case-insensitive", "INFO,zarn_mcp=Trace", {true, true, false, true, true, true}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(probe(logging_settings(c.value, std::nullopt).filter), c.expected) << c.name;
  }
}

TEST(LoggingSettingsTest, Colour) {
  struct Case {
    const char* name;
    std::optional<std::string_view> no_color;
    bool color;
  };
  // Any non-empty NO_COLOR turns colour off, even "0". Empty, unset, or text that is not UTF-8
  // leaves colour on.
  static const Case kCases[] = {
      {"not set", std::nullopt, true},
      {"empty", "", true},
      {"1", "1", false},
      {"any text", "yes please", false},
      {"0 still counts as set", "0", false},
      {"not UTF-8", "\xc3\x28", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(logging_settings(std::nullopt, c.no_color).color, c.color) << c.name;
  }
}

TEST(LoggingSettingsTest, DefaultDirectivesParse) {
  // kDefaultLogFilter, parsed like a user value, must give exactly the default verdicts.
  EXPECT_EQ(probe(logging_settings(kDefaultLogFilter, std::nullopt).filter), kDefault);
}

// init_logging reads the real environment and writes to standard error; run it in a child.
TEST(InitLoggingDeathTest, InstallsFromEnvironment) {
  // With a warn filter the INFO line is hidden. With NO_COLOR the line is plain: a UTC timestamp
  // with microseconds, the level padded to five characters, then the message and key=value fields.
  // "END" proves that nothing follows the one log line.
  EXPECT_EXIT(
      {
        setenv("ZARN_MCP_LOG", "warn", 1);
        setenv("NO_COLOR", "1", 1);
        init_logging();
        ZARN_LOG(kInfo, "zarn_mcp", "hidden");
        ZARN_LOG(kWarn, "zarn_mcp", "shown", zarn::log::integer("n", 1));
        std::fputs("END", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^[0-9]{4}-[0-9-]{5}T[0-9:]{8}\\.[0-9]{6}Z  WARN shown n=1\nEND$");
  // With neither variable set, the default filter shows this program's DEBUG but not the
  // library's, and the output carries ANSI colour sequences around the timestamp and the level.
  EXPECT_EXIT(
      {
        unsetenv("ZARN_MCP_LOG");
        unsetenv("NO_COLOR");
        init_logging();
        ZARN_LOG(kDebug, "sqlite::query", "hidden");
        ZARN_LOG(kDebug, "zarn_mcp", "shown");
        std::fputs("END", stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^\x1b\\[2m[^ ]+Z\x1b\\[0m \x1b\\[34mDEBUG\x1b\\[0m shown\nEND$");
}

}  // namespace
}  // namespace zarn::mcp
