#pragma once
// Pieces of the error types' texts: a string's debug form, in double quotes with escapes, and
// an operating system error as the messages show it.

#include <string>
#include <string_view>

namespace zarn::db::detail {

// `"..."` with backslash escapes for quotes, backslashes and control characters.
[[nodiscard]] std::string quote_debug(std::string_view text);

// "{strerror text} (os error {err})": "Too many open files (os error 24)".
[[nodiscard]] std::string os_error_text(int err);

}  // namespace zarn::db::detail
