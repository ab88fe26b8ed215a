#pragma once
// Debug text of the error types: text in double quotes with escapes, as the debug form of a
// string is written.

#include <string>
#include <string_view>

namespace zarn::db::detail {

// `"..."` with backslash escapes for quotes, backslashes and control characters.
[[nodiscard]] std::string quote_debug(std::string_view text);

}  // namespace zarn::db::detail
