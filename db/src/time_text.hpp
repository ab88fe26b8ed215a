#pragma once
// Durations as log field values.

#include <chrono>
#include <string>

namespace zarn::db::detail {

// Seconds as a decimal number with at least one fractional digit: "2.0", "0.000153".
[[nodiscard]] std::string seconds_text(std::chrono::steady_clock::duration d);
// A short human form: "153.2us", "4.51ms", "1.2s".
[[nodiscard]] std::string duration_text(std::chrono::steady_clock::duration d);

}  // namespace zarn::db::detail
