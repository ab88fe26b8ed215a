/*
 * Checks the live bridge mode and the reading of its stall time from ZARN_MCP_BRIDGE_STALL_MS. A
 * run against a socket path that does not exist returns an error, and the test checks it together
 * with the log lines captured during the run. The environment tests set the variable in the test
 * process itself and unset it again when they finish.
 */
#include "main/live_mode.hpp"

#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/testing/log_capture.hpp"
#include "zarn/testing/run.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::mcp {
namespace {

using std::chrono::milliseconds;

// Drives the live-mode coroutine to completion through zarn::testing::run, with both bridge
// durations kept short so a failing run ends quickly.
std::expected<void, AppError> run_live(std::string socket) {
  return zarn::testing::run(
      run_live_mode(std::move(socket), BridgeSettings{milliseconds(0), milliseconds(10)}));
}

TEST(LiveModeTest, FailureNamesThePathAsDisplayText) {
  zarn::testing::TempDir dir("/tmp");
  // Held in an optional so capturing can be ended right after the run, before the assertions.
  std::optional<zarn::testing::LogCapture> capture(std::in_place, "info");
  const std::string socket_path = dir.path().string() + "/bad-\xFF-name.sock";
  // The expected display form: the byte that is not UTF-8 is replaced with U+FFFD, both in the
  // error message and in the log line.
  const std::string shown = dir.path().string() + "/bad-\xEF\xBF\xBD-name.sock";
  auto result = run_live(socket_path);
  const std::vector<std::string> lines = capture->lines();
  capture.reset();

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "connect bridge socket at " + shown + " \xE2\x80\x94 is the Zarn desktop app running?");
  // The operating system's error for the missing socket file is kept as a separate cause, not
  // folded into the message.
  EXPECT_EQ(result.error().causes,
            std::vector<std::string>{"No such file or directory (os error 2)"});
  // The failure itself is not logged.
  EXPECT_EQ(lines,
            std::vector<std::string>{"INFO zarn-mcp connecting to desktop app socket=" + shown});
}

TEST(LiveModeTest, StallTimeComesFromTheEnvironment) {
  ::unsetenv("ZARN_MCP_BRIDGE_STALL_MS");
  // Unset means the default of 15 seconds. A leading '+' is accepted, as "+1500" shows.
  EXPECT_EQ(bridge_settings_from_environment().stall_timeout, std::chrono::seconds(15));
  ::setenv("ZARN_MCP_BRIDGE_STALL_MS", "+1500", 1);
  EXPECT_EQ(bridge_settings_from_environment().stall_timeout, milliseconds(1500));
  // Beyond what the clock counts: as long as it counts.
  ::setenv("ZARN_MCP_BRIDGE_STALL_MS", "9999999999999999", 1);
  // A count too large for the duration type is not rejected. The test only requires the result to
  // exceed a hundred years.
  EXPECT_GT(bridge_settings_from_environment().stall_timeout, std::chrono::hours(24 * 365 * 100));
  ::unsetenv("ZARN_MCP_BRIDGE_STALL_MS");
}

// A tuning setting that cannot be used leaves the default in place, with a warning; it never
// stops the bridge.
TEST(LiveModeTest, UnusableStallTimeKeepsTheDefault) {
  struct Case {
    const char* value;
    const char* error;
  };
  // The expected errors are written as they appear inside the log's quoted field, with quotes and
  // newlines escaped, hence the doubled backslashes. stall_ms=15000 in the warning is the default
  // that is kept.
  const std::vector<Case> cases = {
      {"", "ZARN_MCP_BRIDGE_STALL_MS must be a number, got \\\"\\\": no digits"},
      {"abc", "ZARN_MCP_BRIDGE_STALL_MS must be a number, got \\\"abc\\\": invalid digit"},
      {"0", "ZARN_MCP_BRIDGE_STALL_MS cannot be 0"},
      {"-1500", "ZARN_MCP_BRIDGE_STALL_MS must be a number, got \\\"-1500\\\": invalid digit"},
      {"15\n00", "ZARN_MCP_BRIDGE_STALL_MS must be a number, got \\\"15\\n00\\\": invalid digit"},
      {"\xFF", "ZARN_MCP_BRIDGE_STALL_MS must be valid UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("ZARN_MCP_BRIDGE_STALL_MS", c.value, 1);
    zarn::testing::LogCapture capture("info");
    EXPECT_EQ(bridge_settings_from_environment().stall_timeout, std::chrono::seconds(15));
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"WARN ignoring an unusable bridge stall time error=\"" +
                                       std::string(c.error) + "\" stall_ms=15000"});
  }
  ::unsetenv("ZARN_MCP_BRIDGE_STALL_MS");
}

}  // namespace
}  // namespace zarn::mcp
