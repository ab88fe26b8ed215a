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

// One whole line, line feed included, appended to `out`.
void append_line(std::string& out, const std::timespec& now, Level level, std::string_view message,
                 std::span<const Field> fields, bool color);

}  // namespace zarn::log::detail
