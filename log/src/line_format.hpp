#pragma once
// The text of one log line: timestamp, level, fields, optional colour. Pure functions of their
// arguments, so they can be checked against a fixed time.

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "zarn/log/log.hpp"

namespace zarn::log::detail {

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" in UTC, microseconds truncated; "<unknown time>" when the time
// has no such form (a year outside 0..9999).
void append_timestamp(std::string& out, const std::timespec& now);

// The debug form of `text`: in double quotes, with `"` and `\` escaped, \0 \t \r \n, other
// control characters as \u{hex}; bytes that are not UTF-8 are written as U+FFFD.
void append_quoted(std::string& out, std::string_view text);

// One whole line, line feed included, appended to `out`.
void append_line(std::string& out, const std::timespec& now, Level level, std::string_view message,
                 std::span<const Field> fields, bool color);

}  // namespace zarn::log::detail
