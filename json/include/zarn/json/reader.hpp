#pragma once
// Text to Value. The text must hold exactly one JSON value with optional white space around it.
// Arrays and objects nest at most kMaxDepth levels. A repeated object key keeps its first
// position and its last value. Numbers without fraction or exponent that fit a 64-bit integer
// (signed, or unsigned above INT64_MAX) stay integers ("-0" is the integer 0); all others
// become correctly rounded doubles, and one beyond the double range is "number out of range"
// (one below it reads as zero, keeping its sign). Strings must be well-formed UTF-8.

#include <cstddef>
#include <expected>
#include <string_view>

#include "zarn/json/error.hpp"
#include "zarn/json/value.hpp"

namespace zarn::json {

inline constexpr std::size_t kMaxDepth = 127;

// Errors carry a message and a position ("expected value at line 1 column 1").
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

// As parse, and the error also names where in the document the fault lies (Error::path), as
// "params.items[1]"; "trailing characters" carries no location.
[[nodiscard]] std::expected<Value, Error> parse_located(std::string_view text);

}  // namespace zarn::json
