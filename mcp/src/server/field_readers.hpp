#pragma once
// Member readers shared by the message and initialize readers: each stores the value or
// returns the reader's error text.

#include <cstdint>
#include <optional>
#include <string>

#include "zarn/json/value.hpp"

namespace zarn::mcp::detail {

// A string member: "invalid type: {found}, expected a string" otherwise.
[[nodiscard]] std::optional<std::string> read_string(const json::Value& value, std::string& out);

// A 32-bit signed integer: "invalid type: {found}, expected i32" for a value that is not an
// integer, "invalid value: {found}, expected i32" for an integer out of range.
[[nodiscard]] std::optional<std::string> read_i32(const json::Value& value, std::int32_t& out);

// An optional member of any type, null meaning absent.
inline void read_optional_value(const json::Value& value, std::optional<json::Value>& out) {
  if (value.is_null()) {
    out.reset();
  } else {
    out = value;
  }
}

}  // namespace zarn::mcp::detail
