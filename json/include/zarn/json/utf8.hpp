#pragma once
// UTF-8 well-formedness, by the rules the JSON reader applies inside strings: no overlong
// forms, no encoded surrogates, nothing past U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn::json {

// The length of the longest prefix of `text` made of whole, well-formed UTF-8 sequences; a
// sequence cut short by the end of the text is not part of it.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view text);

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) {
  return valid_utf8_prefix(text) == text.size();
}

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, for showing raw bytes
// (paths, arguments) in messages.
[[nodiscard]] std::string to_lossy_utf8(std::string_view text);

}  // namespace zarn::json
