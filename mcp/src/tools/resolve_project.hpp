#pragma once
// Choosing the project a tool acts on: the argument record shared by the three project-target
// tools, and resolve_project, which takes the id from the call or else the session's active
// project, loads the document and works out its canvas directory.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/result.hpp"
#include "tools/session_state.hpp"
#include "tools/tool_table.hpp"
#include "zarn/core/project/project.hpp"
#include "zarn/db/project_repository.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

struct ProjectTargetArgs {
  std::optional<std::string> project_id;

  // Null: no id. An object's "project_id" is a string or null; other members are ignored. An
  // array's first element is read the same way. Fails with ToolError::InvalidArguments and the
  // reading text alone ("invalid type: integer `7`, expected a string").
  [[nodiscard]] static std::expected<ProjectTargetArgs, ToolError> from_arguments(
      json::Value&& arguments);

  // The input schema of every tool that takes these arguments; a new value on each call.
  [[nodiscard]] static json::Value schema();
};

struct ResolvedProject {
  core::Project project;
  std::string canvas_path;
  TargetSource source = TargetSource::kArgument;

  // {"projectId", "projectName", "brandId", "canvasPath", "source"}: the ids and name come from
  // the loaded document, not from the request.
  [[nodiscard]] json::Value to_json() const;
};

// The project's directory joined with "canvas", adding "/" only when the directory is not
// empty and does not already end with one. Neither normalised nor looked up on disk.
[[nodiscard]] std::string canvas_path_for(std::string_view directory);

// Uses `project_id` when given (the empty text included; source "argument"), else the session's
// active project (source "active"). Every failure is ToolError::Failed: no project chosen, or
// the DbError's printed text ("not found: project p1"). Never changes the session.
[[nodiscard]] boost::asio::awaitable<std::expected<ResolvedProject, ToolError>> resolve_project(
    std::shared_ptr<const db::ProjectRepository> projects,
    std::shared_ptr<const SessionState> session, std::optional<std::string> project_id);

// The first two steps of every tool that acts on one project: reads `arguments` as
// ProjectTargetArgs (failing with ToolError::InvalidArguments), then resolves the project.
[[nodiscard]] boost::asio::awaitable<std::expected<ResolvedProject, ToolError>>
resolve_project_arguments(ToolContext context, json::Value arguments);

}  // namespace zarn::mcp
