/*
 * Formats a time point as an HTTP date in UTC, built by hand from broken-down fields so that no
 * locale can change the day or month names.
 */
#include "transport/http_date.hpp"

#include <ctime>

namespace zarn::mcp {

namespace {

// Indexed by tm_wday, 0 for Sunday, and by tm_mon, 0 for January.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void append_two_digits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string format_http_date(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  std::string out;
  // The format's fixed length: "Sun, 06 Nov 1994 08:49:37 GMT" is 29 characters.
  out.reserve(29);
  out += kDays[tm.tm_wday];
  out += ", ";
  append_two_digits(out, tm.tm_mday);
  out += ' ';
  out += kMonths[tm.tm_mon];
  out += ' ';
  out += std::to_string(tm.tm_year + 1900);
  out += ' ';
  append_two_digits(out, tm.tm_hour);
  out += ':';
  append_two_digits(out, tm.tm_min);
  out += ':';
  append_two_digits(out, tm.tm_sec);
  out += " GMT";
  return out;
}

}  // namespace zarn::mcp
