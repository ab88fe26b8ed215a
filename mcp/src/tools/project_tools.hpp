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

// The arguments of project_list, read as ProjectTargetArgs are with "brand_id" in place of
// "project_id"; none lists every brand's projects.
struct ProjectListArgs {
  std::optional<std::string> brand_id;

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
