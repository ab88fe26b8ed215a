/*
 * Formats durations as text for log fields, in either plain seconds or a scaled unit, both built
 * on one fixed-notation formatter.
 */
#include "time_text.hpp"

#include <array>
#include <charconv>

namespace zarn::db::detail {
namespace {

// A negative precision asks to_chars for the shortest fixed form that reads back as the same
// value. A positive precision rounds to that many decimals, then drops trailing zeros and a bare
// point: 4.51 at 3 gives "4.510", then "4.51".
std::string fixed(double v, int precision) {
  std::array<char, 64> buf{};
  auto r = precision < 0
               ? std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed)
               : std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed,
                               precision);
  std::string out(buf.data(), r.ptr);
  if (precision > 0) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace

std::string seconds_text(std::chrono::steady_clock::duration d) {
  std::string out = fixed(std::chrono::duration<double>(d).count(), -1);
  // A whole number of seconds gets ".0", so 2 s reads "2.0".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string duration_text(std::chrono::steady_clock::duration d) {
  const double ns = std::chrono::duration<double, std::nano>(d).count();
  // The unit is the largest one that keeps the value at or above 1: 153200 ns is 153.2 after
  // dividing by 1e3, so "153.2us".
  if (ns < 1e3) return fixed(ns, 0) + "ns";
  if (ns < 1e6) return fixed(ns / 1e3, 3) + "us";
  if (ns < 1e9) return fixed(ns / 1e6, 3) + "ms";
  return fixed(ns / 1e9, 3) + "s";
}

}  // namespace zarn::db::detail
