#pragma once
// The project tools: project_list (every project, or one brand's), project_get_info (one
// project's document) and project_get_directory (the canvas directory to write into), and the
// argument record of project_list. They only read.

#include <expected>
#include <optional>
#include <string>

#include "server/tool.hpp"
#include "tools/tool_table.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

struct ProjectListArgs {
  std::optional<std::string> brand_id;

  // Null: no filter. An object's "brand_id" is a string or null; other members are ignored. An
  // array's first element is read the same way. Fails with ToolError::InvalidArguments and the
  // reading text alone.
  [[nodiscard]] static std::expected<ProjectListArgs, ToolError> from_arguments(
      json::Value&& arguments);
  [[nodiscard]] static json::Value schema();
};

// project_list: {"result": [ProjectSummary...]}, newest first.
extern const ToolRow kProjectList;
// project_get_info: {"resolvedTarget": ..., "result": the project document}.
extern const ToolRow kProjectGetInfo;
// project_get_directory: {"resolvedTarget": ..., "result": {"path": canvas path}}; the
// directory is not looked at.
extern const ToolRow kProjectGetDirectory;

}  // namespace zarn::mcp
