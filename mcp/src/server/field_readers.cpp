/*
 * Each reader stores one JSON member into an output variable. It returns nullopt on success and
 * the JSON library's error text otherwise, leaving out unchanged on failure.
 */
#include "server/field_readers.hpp"

#include <limits>

#include "zarn/json/decode.hpp"

namespace zarn::mcp::detail {

std::optional<std::string> read_string(const json::Value& value, std::string& out) {
  const std::string* text = value.if_string();
  if (text == nullptr) return json::invalid_type(value, "a string");
  out = *text;
  return std::nullopt;
}

std::optional<std::string> read_i32(const json::Value& value, std::int32_t& out) {
  // A kUint value is reported as an invalid value, not as a wrong type. A kInt of 3000000000 also
  // fails, at the range check below.
  if (value.type() == json::Type::kUint) return json::invalid_value(value, "i32");
  if (value.type() != json::Type::kInt) return json::invalid_type(value, "i32");
  const std::int64_t n = value.as_int64();
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return json::invalid_value(value, "i32");
  }
  out = static_cast<std::int32_t>(n);
  return std::nullopt;
}

}  // namespace zarn::mcp::detail
