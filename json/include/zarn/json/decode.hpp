#pragma once
// Reading records out of parsed values, with the reader's own messages:
//   "invalid type: integer `5`, expected a string", "missing field `name`",
//   "invalid length 0, expected struct CallToolParams with 2 elements",
//   "invalid length 5, expected fewer elements in array", "invalid value: integer `4294967296`,
//   expected i32", "unknown variant `UI`, expected one of `ui`, `deck`".
// Texts made here carry no position: they describe a value, not text.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// One member of a record, in declaration order. A required member has no default.
struct FieldSpec {
  std::string_view name;
  bool required;
};

// Called for each member present, with its index in the field table and its value (null
// included: the handler decides whether null means absent). Returns an error text to stop.
using FieldHandler = std::function<std::optional<std::string>(std::size_t index, const Value&)>;

// Reads a record named `type_name` ("JsonRpcRequest") from an object or an array.
//  - object: members in object order; names matched exactly; unknown names skipped; after the
//    last member, the first required field (table order) not seen gives "missing field".
//  - array: element i is field i; an array that ends before a required field gives
//    "invalid length {index of that field}, expected struct {type_name} with {N} elements";
//    more than N elements gives "invalid length {size}, expected fewer elements in array".
//  - anything else: "invalid type: {found}, expected struct {type_name}".
// Returns the first error text, or nullopt when the record was read.
[[nodiscard]] std::optional<std::string> read_struct(const Value& value, std::string_view type_name,
                                                     std::span<const FieldSpec> fields,
                                                     const FieldHandler& on_field);

}  // namespace zarn::json
