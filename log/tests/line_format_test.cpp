/*
 * Checks the formatter against a fixed time, so every expected line is an exact string. It covers
 * timestamp edge cases, the five-wide level column, each field kind with its escaping and naming
 * rules, and the exact ANSI sequences written when colour is on, including around an unknown time.
 */
#include "line_format.hpp"

#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::log::detail {
namespace {

// 123456789 ns truncates to the .123456 shown in kStamp.
constexpr std::timespec kTime{1'700'000'000, 123'456'789};
constexpr std::string_view kStamp = "2023-11-14T22:13:20.123456Z";

// Formats one line at kTime; color defaults to off, so expectations hold plain text.
std::string line(Level level, std::string_view message, const std::vector<Field>& fields,
                 bool color = false) {
  std::string out;
  append_line(out, kTime, level, message, std::span<const Field>(fields), color);
  return out;
}

TEST(LineFormatTest, Timestamp) {
  struct Case {
    const char* name;
    std::timespec time;
    std::string_view expected;
  };
  // 253402300799 is the last second of year 9999; one second later the year needs five digits and
  // is rejected. A nanosecond part of 999999999 shows .999999, which proves truncation.
  const Case kCases[] = {
      {"epoch", {0, 0}, "1970-01-01T00:00:00.000000Z"},
      {"fraction truncated, not rounded", {0, 999'999'999}, "1970-01-01T00:00:00.999999Z"},
      {"sub-microsecond", {59, 999}, "1970-01-01T00:00:59.000000Z"},
      {"ordinary", kTime, kStamp},
      {"leap day", {951'782'400, 1'000}, "2000-02-29T00:00:00.000001Z"},
      {"last four-digit year", {253'402'300'799, 0}, "9999-12-31T23:59:59.000000Z"},
      {"five-digit year", {253'402'300'800, 0}, "<unknown time>"},
      {"bad fraction", {0, -1}, "<unknown time>"},
  };
  for (const Case& c : kCases) {
    std::string out;
    append_timestamp(out, c.time);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(LineFormatTest, LevelColumnIsFiveWide) {
  struct Case {
    Level level;
    std::string_view text;
  };
  static constexpr Case kCases[] = {
      {Level::kTrace, "TRACE"}, {Level::kDebug, "DEBUG"}, {Level::kInfo, " INFO"},
      {Level::kWarn, " WARN"},  {Level::kError, "ERROR"},
  };
  for (const Case& c : kCases) {
    // Each level text is already five characters, so INFO and WARN carry their own leading space.
    EXPECT_EQ(line(c.level, "m", {}), std::string(kStamp) + " " + std::string(c.text) + " m\n");
  }
}

TEST(LineFormatTest, Fields) {
  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::string_view expected;  // after the message
  };
  // Quoted text goes through base::append_debug_quoted, and the expected bytes are what it yields
  // for a newline, a control character and an invalid byte. Names starting with log. vanish, and
  // r# is stripped even inside the .sources label.
  const Case kCases[] = {
      {"none", {}, ""},
      {"display is verbatim", {display("socket", "/tmp/a b.sock")}, " socket=/tmp/a b.sock"},
      {"display keeps quotes and newlines", {display("v", "a\"b\nc")}, " v=a\"b\nc"},
      {"quoted", {quoted("method", "tools/call")}, " method=\"tools/call\""},
      {"quoted escaped", {quoted("sql", "a\n\xc2\x85\xff")}, " sql=\"a\\n\\u{85}\xef\xbf\xbd\""},
      {"debug text as given", {debug("args", "Some(\"x\")")}, " args=Some(\"x\")"},
      {"integers",
       {integer("n", -42), unsigned_integer("u", 18446744073709551615u)},
       " n=-42 u=18446744073709551615"},
      {"booleans",
       {boolean("has_id", true), boolean("closed", false)},
       " has_id=true closed=false"},
      {"second message is bare", {display("message", "again"), integer("n", 1)}, " again n=1"},
      {"log fields hidden",
       {display("log.target", "x"), display("log.line", "3"), integer("n", 1)},
       " n=1"},
      {"only the log prefix with its dot", {display("logger", "x")}, " logger=x"},
      {"raw prefix stripped", {display("r#type", "text")}, " type=text"},
      {"error without causes", {error("error", {"broken pipe", {}})}, " error=broken pipe"},
      {"error with causes",
       {error("error", {"query failed", {"disk I/O error", "short read"}})},
       " error=query failed error.sources=[disk I/O error, short read]"},
      {"error with a raw name", {error("r#err", {"a", {"b"}})}, " err=a err.sources=[b]"},
  };
  for (const Case& c : kCases) {
    // Each expectation is the fixed stamp, two spaces for the INFO column, the message hello, then
    // the fields.
    EXPECT_EQ(line(Level::kInfo, "hello", c.fields),
              std::string(kStamp) + "  INFO hello" + std::string(c.expected) + "\n")
        << c.name;
  }
}

TEST(LineFormatTest, Colour) {
  struct Case {
    const char* name;
    Level level;
    std::vector<Field> fields;
    std::string_view expected;
  };
  // In the info case, the second field named message is bare, and only field names and their '='
  // receive escapes, never the values.
  const Case kCases[] = {
      {"info",
       Level::kInfo,
       {display("socket", "/s"), quoted("message", "m2")},
       "\x1b[2m2023-11-14T22:13:20.123456Z\x1b[0m \x1b[32m INFO\x1b[0m msg "
       "\x1b[3msocket\x1b[0m\x1b[2m=\x1b[0m/s \"m2\"\n"},
      {"trace",
       Level::kTrace,
       {},
       "\x1b[2m2023-11-14T22:13:20.123456Z\x1b[0m \x1b[35mTRACE\x1b[0m msg\n"},
      {"debug",
       Level::kDebug,
       {},
       "\x1b[2m2023-11-14T22:13:20.123456Z\x1b[0m \x1b[34mDEBUG\x1b[0m msg\n"},
      {"warn",
       Level::kWarn,
       {integer("n", 3)},
       "\x1b[2m2023-11-14T22:13:20.123456Z\x1b[0m \x1b[33m WARN\x1b[0m msg "
       "\x1b[3mn\x1b[0m\x1b[2m=\x1b[0m3\n"},
      {"error value",
       Level::kError,
       {error("error", {"outer", {"inner"}})},
       "\x1b[2m2023-11-14T22:13:20.123456Z\x1b[0m \x1b[31mERROR\x1b[0m msg "
       "\x1b[3merror\x1b[0m\x1b[2m=\x1b[0mouter "
       "\x1b[3merror.sources\x1b[0m\x1b[2m=\x1b[0m[inner]\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(line(c.level, "msg", c.fields, true), c.expected) << c.name;
  }
}

TEST(LineFormatTest, ColourWrapsUnknownTime) {
  std::string out;
  // A nanosecond part of -1 makes the time unknown, yet the placeholder still sits inside the dim
  // sequence and its reset.
  append_line(out, std::timespec{0, -1}, Level::kInfo, "m", {}, true);
  EXPECT_EQ(out, "\x1b[2m<unknown time>\x1b[0m \x1b[32m INFO\x1b[0m m\n");
}

}  // namespace
}  // namespace zarn::log::detail
