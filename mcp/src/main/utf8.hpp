#pragma once
// UTF-8 checks for text that arrives as raw bytes (arguments, environment values).

#include <string>
#include <string_view>

namespace zarn::mcp {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// `bytes` with each invalid sequence replaced by U+FFFD, for showing raw input in messages.
[[nodiscard]] std::string to_lossy_utf8(std::string_view bytes);

}  // namespace zarn::mcp
