#pragma once
// Reading records out of parsed values, with the reader's own messages:
//   "invalid type: integer `5`, expected a string", "missing field `name`",
//   "invalid length 0, expected struct CallToolParams with 2 elements",
//   "invalid length 5, expected fewer elements in array", "invalid value: integer `4294967296`,
//   expected i32", "unknown variant `UI`, expected one of `ui`, `deck`".
// Texts made here carry no position: they describe a value, not text. Records are read by
// name from a table of rows (read_record).

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zarn/json/value.hpp"

namespace zarn::json {

// What a value is, in the reader's words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"" (escaped as the writer escapes), "sequence", "map".
[[nodiscard]] std::string describe(const Value& found);

[[nodiscard]] std::string invalid_type(const Value& found, std::string_view expected);
[[nodiscard]] std::string invalid_value(const Value& found, std::string_view expected);
[[nodiscard]] std::string missing_field(std::string_view name);
[[nodiscard]] std::string duplicate_field(std::string_view name);
[[nodiscard]] std::string invalid_length(std::size_t n, std::string_view expected);
[[nodiscard]] std::string unknown_variant(std::string_view name, std::string_view expected);
// The {expected} of unknown_variant for a list of names: "`react`", "`auto` or `user`",
// "one of `px`, `mm`, `in`".
[[nodiscard]] std::string one_of(std::span<const std::string_view> names);

// What reading a record or one of its members gives: nothing, or the reader's text.
using ReadResult = std::expected<void, std::string>;

// One member of a record T: its name, whether it must be present, and how a value is stored
// into T. `read` may move from the value. A required member has no default.
template <class T>
struct RecordField {
  std::string_view name;
  bool required;
  ReadResult (*read)(Value&& value, T& out);
};

// Member readers for the rows of a record table, each failing with the reader's text.
// A string: "invalid type: {found}, expected a string" otherwise.
[[nodiscard]] ReadResult read_string(Value&& value, std::string& out);
// A string, or null for none.
[[nodiscard]] ReadResult read_optional_string(Value&& value, std::optional<std::string>& out);
// "invalid type: {found}, expected a boolean" for anything but true or false.
[[nodiscard]] ReadResult read_bool(Value&& value, bool& out);
// A 32-bit signed integer: "invalid type: {found}, expected i32" for a value that is not an
// integer, "invalid value: {found}, expected i32" for an integer out of range.
[[nodiscard]] ReadResult read_i32(Value&& value, std::int32_t& out);
// Any value, null meaning absent. Never fails.
[[nodiscard]] ReadResult read_optional_value(Value&& value, std::optional<Value>& out);

// A row's reader that stores into one data member with a member reader:
// {"method", true, read_member<&Request::method, read_string>}.
template <auto Member, auto Reader, class T>
[[nodiscard]] ReadResult read_member(Value&& value, T& out) {
  return Reader(std::move(value), out.*Member);
}

namespace detail {
// "invalid length {index}, expected struct {type_name} with {count} element(s)".
[[nodiscard]] std::string record_too_short(std::size_t index, std::string_view type_name,
                                           std::size_t count);
// "invalid length {size}, expected fewer elements in array".
[[nodiscard]] std::string record_too_long(std::size_t size);
// "invalid type: {found}, expected struct {type_name}".
[[nodiscard]] std::string not_a_record(const Value& found, std::string_view type_name);
}  // namespace detail

// Reads a record named `type_name` ("JsonRpcRequest") from an object or an array into `out`,
// whose members start at their defaults, moving member values out of `value`. `fields` holds
// RecordField<T> rows, or rows of any type with the same three members.
//  - object: members in object order; names matched exactly; unknown names skipped; a repeated
//    name was already reduced to its last value by the parser; after the last member, the
//    first required field (table order) not seen gives "missing field".
//  - array: element i is field i; an array that ends before a required field gives
//    "invalid length {index of that field}, expected struct {type_name} with {N} elements";
//    more than N elements gives "invalid length {size}, expected fewer elements in array",
//    once the first N have been read.
//  - anything else: "invalid type: {found}, expected struct {type_name}".
// Stops at the first error text.
template <class Field, std::size_t N, class T>
[[nodiscard]] ReadResult read_record(Value&& value, std::string_view type_name,
                                     const std::array<Field, N>& fields, T& out) {
  if (Object* members = value.if_object()) {
    std::bitset<N> seen;
    for (auto& [name, item] : *members) {
      std::size_t i = 0;
      while (i < N && fields[i].name != name) ++i;
      if (i == N) continue;
      seen.set(i);
      if (auto read = fields[i].read(std::move(item), out); !read) return read;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (fields[i].required && !seen.test(i)) {
        return std::unexpected(missing_field(fields[i].name));
      }
    }
    return {};
  }
  if (Array* items = value.if_array()) {
    // Elements are read in order before the length is judged, as a reader walking the text
    // would meet them.
    for (std::size_t i = 0; i < N; ++i) {
      if (i < items->size()) {
        if (auto read = fields[i].read(std::move((*items)[i]), out); !read) return read;
      } else if (fields[i].required) {
        return std::unexpected(detail::record_too_short(i, type_name, N));
      }
    }
    if (items->size() > N) return std::unexpected(detail::record_too_long(items->size()));
    return {};
  }
  return std::unexpected(detail::not_a_record(value, type_name));
}

// A nested record that may be null, null meaning absent; read as read_record reads it.
template <class Field, std::size_t N, class T>
[[nodiscard]] ReadResult read_optional_record(Value&& value, std::string_view type_name,
                                              const std::array<Field, N>& fields,
                                              std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T record;
  if (auto read = read_record(std::move(value), type_name, fields, record); !read) return read;
  out = std::move(record);
  return {};
}

}  // namespace zarn::json
