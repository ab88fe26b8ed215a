#pragma once
// The Date header's value.

#include <chrono>
#include <string>

namespace zarn::mcp {

// IMF-fixdate in GMT, e.g. "Sun, 06 Nov 1994 08:49:37 GMT"; the same in every locale.
[[nodiscard]] std::string format_http_date(std::chrono::system_clock::time_point when);

}  // namespace zarn::mcp
