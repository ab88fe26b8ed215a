/*
 * Turns values found while decoding into error messages, and reads single Values into C++ fields.
 * The message builders wrap a description of the value found in fixed phrases, so an integer 5
 * read where a string was wanted gives "invalid type: integer `5`, expected a string". Each read_
 * function takes the Value as an rvalue and writes `out` only on success; on failure it returns
 * the message in std::unexpected. The detail helpers phrase the errors for structs.
 */
#include "zarn/json/decode.hpp"

#include <limits>

#include "zarn/json/writer.hpp"

namespace zarn::json {

namespace {

// The shared form of a named scalar: backticked("integer", "5") gives "integer `5`".
std::string backticked(std::string_view kind, std::string_view text) {
  std::string out(kind);
  out += " `";
  out += text;
  out += '`';
  return out;
}

std::string with_found(std::string_view head, const Value& found, std::string_view expected) {
  std::string out(head);
  out += describe(found);
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace

// Scalars carry their text, so the message shows what was found; doubles use the writer's shortest
// form, e.g. "floating point `1e16`". Arrays and objects are named only as sequence or map.
std::string describe(const Value& found) {
  switch (found.type()) {
    case Type::kNull:
      return "null";
    case Type::kBool:
      return backticked("boolean", found.as_bool() ? "true" : "false");
    case Type::kInt:
      return backticked("integer", std::to_string(found.as_int64()));
    case Type::kUint:
      return backticked("integer", std::to_string(found.as_uint64()));
    case Type::kDouble: {
      std::string text;
      write_double(found.as_double(), text);
      return backticked("floating point", text);
    }
    // Strings are quoted and escaped by write_string rather than backticked, so the message reads
    // like: string "abc".
    case Type::kString: {
      std::string out = "string ";
      write_string(found.as_string(), out);
      return out;
    }
    case Type::kArray:
      return "sequence";
    case Type::kObject:
      return "map";
  }
  return {};
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return with_found("invalid type: ", found, expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return with_found("invalid value: ", found, expected);
}

std::string missing_field(std::string_view name) { return backticked("missing field", name); }

std::string duplicate_field(std::string_view name) { return backticked("duplicate field", name); }

std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(n);
  out += ", expected ";
  out += expected;
  return out;
}

std::string unknown_variant(std::string_view name, std::string_view expected) {
  std::string out = backticked("unknown variant", name);
  out += ", expected ";
  out += expected;
  return out;
}

// Lists the allowed names. None gives "no variants", one gives "`a`", two give "`a` or `b`", and
// three or more give "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  const auto quote = [&out](std::string_view name) {
    out += '`';
    out += name;
    out += '`';
  };
  switch (names.size()) {
    case 0:
      return "no variants";
    case 1:
      quote(names[0]);
      return out;
    case 2:
      quote(names[0]);
      out += " or ";
      quote(names[1]);
      return out;
    default:
      break;
  }
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    quote(names[i]);
  }
  return out;
}

ReadResult read_string(Value&& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  // Moves the string out rather than copying it; the caller gave the value up by passing an
  // rvalue, and its string is left moved-from.
  out = std::move(value.as_string());
  return {};
}

ReadResult read_bool(Value&& value, bool& out) {
  if (!value.is_bool()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.as_bool();
  return {};
}

ReadResult read_i32(Value&& value, std::int32_t& out) {
  // A kUint holds only values above INT64_MAX, so it is a number out of range rather than a wrong
  // type. It is reported as an invalid value, as 3000000000 is below.
  if (value.type() == Type::kUint) return std::unexpected(invalid_value(value, "i32"));
  if (value.type() != Type::kInt) return std::unexpected(invalid_type(value, "i32"));
  const std::int64_t n = value.as_int64();
  if (n < std::numeric_limits<std::int32_t>::min() ||
      n > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(invalid_value(value, "i32"));
  }
  out = static_cast<std::int32_t>(n);
  return {};
}

ReadResult read_value(Value&& value, Value& out) {
  // Takes any value as it is and never fails.
  out = std::move(value);
  return {};
}

namespace detail {

// For example, index 1, "Point" and count 2 give "invalid length 1, expected struct Point with 2
// elements".
std::string record_too_short(std::size_t index, std::string_view type_name, std::size_t count) {
  std::string expected = "struct ";
  expected += type_name;
  expected += " with ";
  expected += std::to_string(count);
  expected += count == 1 ? " element" : " elements";
  return invalid_length(index, expected);
}

std::string record_too_long(std::size_t size) {
  return invalid_length(size, "fewer elements in array");
}

std::string not_a_record(const Value& found, std::string_view type_name) {
  std::string expected = "struct ";
  expected += type_name;
  return invalid_type(found, expected);
}

}  // namespace detail

}  // namespace zarn::json
