#pragma once
// Value to text: the compact form (no white space) and the indented form (two spaces a level,
// ": " after keys). Strings escape only '"', '\\' and control characters; everything else,
// non-ASCII included, is written as its UTF-8 bytes. Doubles use the shortest round-trip
// digits: 210.0, 0.00001, 1e16, 1e-7, -0.0; a non-finite double is written null.

#include <string>
#include <string_view>

#include "zarn/json/value.hpp"

namespace zarn::json {

void write_compact(const Value& value, std::string& out);
[[nodiscard]] std::string to_compact(const Value& value);

void write_indented(const Value& value, std::string& out);
[[nodiscard]] std::string to_indented(const Value& value);

// One string between double quotes, escaped as above.
void write_string(std::string_view text, std::string& out);
// One double in the number form above.
void write_double(double d, std::string& out);

}  // namespace zarn::json
