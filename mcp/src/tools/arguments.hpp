#pragma once
// A tool's argument record is described once, by a table of ArgumentField rows next to it: the
// same rows read the arguments (read_arguments) and give the tool's input schema
// (arguments_schema), so the two cannot disagree on a name or on what is required.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "server/tool.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// One member of an argument record T: read as a json::RecordField<T> row is, and shown in the
// input schema as {"type": type, "description": description}.
template <class T>
struct ArgumentField {
  std::string_view name;
  bool required;
  json::ReadResult (*read)(json::Value&& value, T& out);
  std::string_view type;  // the schema's JSON type: "string", "boolean"
  std::string_view description;
};

// Reads `arguments` as the record `type_name` (object by name, array by position). A failure
// is ToolError::InvalidArguments with the reader's text alone, e.g. "missing field `id`".
template <class T, std::size_t N>
[[nodiscard]] std::expected<T, ToolError> read_arguments(
    json::Value&& arguments, std::string_view type_name,
    const std::array<ArgumentField<T>, N>& fields) {
  T args;
  if (auto read = json::read_record(std::move(arguments), type_name, fields, args); !read) {
    return std::unexpected(ToolError::invalid_arguments(std::move(read).error()));
  }
  return args;
}

namespace detail {
// {"type": "object", "properties": {...}, "required": [...], "additionalProperties": false},
// properties in the order given; "required" only when it is not empty.
[[nodiscard]] json::Value object_schema(json::Object properties, json::Array required);
// {"type": type, "description": description}
[[nodiscard]] json::Value property_schema(std::string_view type, std::string_view description);
}  // namespace detail

// The input schema of a record described by `fields`, members in table order.
template <class T, std::size_t N>
[[nodiscard]] json::Value arguments_schema(const std::array<ArgumentField<T>, N>& fields) {
  json::Object properties;
  json::Array required;
  for (const ArgumentField<T>& field : fields) {
    properties.append_unchecked(std::string(field.name),
                                detail::property_schema(field.type, field.description));
    if (field.required) required.emplace_back(field.name);
  }
  return detail::object_schema(std::move(properties), std::move(required));
}

// The input schema of a tool that takes no arguments (and ignores any it is given).
[[nodiscard]] json::Value no_arguments_schema();

}  // namespace zarn::mcp
