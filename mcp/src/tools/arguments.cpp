/*
 * Builds the JSON-schema objects for tool input: an object schema that wraps named property
 * schemas. arguments_schema uses it, and so does every tool that takes no arguments.
 */
#include "tools/arguments.hpp"

#include <utility>

namespace zarn::mcp {

namespace detail {

json::Value object_schema(json::Object properties, json::Array required) {
  json::Object schema;
  schema.append_unchecked("type", "object");
  schema.append_unchecked("properties", std::move(properties));
  // An empty required list is left out, so no_arguments_schema yields only type, empty properties
  // and additionalProperties.
  if (!required.empty()) schema.append_unchecked("required", std::move(required));
  schema.append_unchecked("additionalProperties", false);
  return schema;
}

json::Value property_schema(std::string_view type, std::string_view description) {
  json::Object property;
  property.append_unchecked("type", type);
  property.append_unchecked("description", description);
  return property;
}

}  // namespace detail

json::Value no_arguments_schema() { return detail::object_schema({}, {}); }

}  // namespace zarn::mcp
