/*
 * Keeps tools in a map keyed by name and turns a call's outcome into the MCP tool result. A
 * registered tool is later found by exact name. A tool's value or failure message becomes one text
 * item, and to_json moves that text into the content array, so each CallToolResult is used up
 * once.
 */
#include "server/tool.hpp"

#include <utility>

#include "zarn/json/writer.hpp"

namespace zarn::mcp {

void ToolRegistry::register_tool(std::shared_ptr<const Tool> tool) {
  std::string name(tool->name());
  // The name is copied out first because the string_view from name() points into the tool, and the
  // tool is moved in this same call; a later tool with the same name replaces this one.
  tools_.insert_or_assign(std::move(name), std::move(tool));
}

std::shared_ptr<const Tool> ToolRegistry::find(std::string_view name) const {
  auto it = tools_.find(name);
  return it == tools_.end() ? nullptr : it->second;
}

CallToolResult CallToolResult::from_value(ToolValue value) {
  if (auto* written = std::get_if<json::Written>(&value)) {
    // Written text is already the indented form, so it is taken as it stands rather than written
    // again.
    return {std::move(*written).take(), false};
  }
  return {json::to_indented(std::get<json::Value>(value)), false};
}

CallToolResult CallToolResult::from_failure(std::string message) {
  return {std::move(message), true};
}

json::Value CallToolResult::to_json() && {
  json::Object item;
  item.append_unchecked("type", "text");
  item.append_unchecked("text", std::move(text));
  // Not json::Array{...}: an initializer list can only be copied from, and the text may be
  // megabytes.
  json::Array content;
  content.emplace_back(std::move(item));
  json::Object result;
  result.append_unchecked("content", std::move(content));
  result.append_unchecked("isError", is_error);
  return result;
}

}  // namespace zarn::mcp
