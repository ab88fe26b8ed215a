#pragma once
// A piece of the error types' texts: a string's debug form, in double quotes with escapes.

#include <string>
#include <string_view>

namespace zarn::db::detail {

// `"..."` with backslash escapes for quotes, backslashes and control characters.
[[nodiscard]] std::string quote_debug(std::string_view text);

}  // namespace zarn::db::detail
