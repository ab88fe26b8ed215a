#pragma once
// The debug form of a text, as log fields, error debug texts and version texts in messages
// show it: between double quotes, escaped so that no text can break the line it is printed on
// or hide what it holds.

#include <string>
#include <string_view>

namespace zarn::base {

// Appends `text` in double quotes: `"` and `\` get a backslash; NUL, tab, carriage return and
// line feed are \0 \t \r \n; the other control characters (C0, DEL and C1, U+0080..U+009F) are
// \u{hex} with lowercase digits and no leading zeros. Each byte that does not start a
// well-formed UTF-8 sequence is written as U+FFFD, so the result is always valid UTF-8.
void append_debug_quoted(std::string& out, std::string_view text);

// The same, as a string of its own.
[[nodiscard]] std::string debug_quoted(std::string_view text);

}  // namespace zarn::base
