#pragma once
// Value to text: the compact form (no white space) and the indented form (two spaces a level,
// ": " after keys). Strings escape only '"', '\\' and control characters; everything else,
// non-ASCII included, is written as its UTF-8 bytes. Doubles use the shortest round-trip
// digits: 210.0, 0.00001, 1e16, 1e-7, -0.0; a non-finite double is written null.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zarn/json/value.hpp"

namespace zarn::json {

void write_compact(const Value& value, std::string& out);
[[nodiscard]] std::string to_compact(const Value& value);

void write_indented(const Value& value, std::string& out);
[[nodiscard]] std::string to_indented(const Value& value);
// `value` in the indented form as it stands at nesting depth `depth` inside a larger indented
// value: the lines after its first are indented for that depth, so that the text can be spliced
// in after a member name (see indented_object).
void write_indented(const Value& value, std::size_t depth, std::string& out);
// The indented form of an object whose member values come written already, at depth 1: the same
// text as to_indented gives for the object itself.
[[nodiscard]] std::string indented_object(
    std::span<const std::pair<std::string_view, std::string_view>> members);

// One string between double quotes, escaped as above.
void write_string(std::string_view text, std::string& out);
// One double in the number form above.
void write_double(double d, std::string& out);

}  // namespace zarn::json
