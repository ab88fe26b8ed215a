/*
 * Picks the project a tool acts on and describes it. resolve_project_arguments reads the call's
 * arguments through the one-field ProjectTargetArgs table and hands the id to resolve_project.
 * resolve_project falls back to the session's active project, loads the project from the
 * repository and derives its canvas path with canvas_path_for. ResolvedProject::to_json is what
 * the tools put under resolvedTarget.
 */
#include "tools/resolve_project.hpp"

#include <array>
#include <string>
#include <utility>

#include "tools/arguments.hpp"
#include "zarn/json/decode.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kNoProject =
    "no project_id supplied and no active project; pass project_id (see project_list) or open a "
    "project in Zarn";

// The false marks project_id as optional, and it is read as an optional string, so absence and
// null both leave it empty.
constexpr std::array<ArgumentField<ProjectTargetArgs>, 1> kProjectTargetFields{{
    {"project_id", false,
     json::read_member<&ProjectTargetArgs::project_id, json::read_optional<json::read_string>>,
     "string",
     "Project id to act on (e.g. \"my-deck\"). Omit to use the project the user currently has "
     "open in Zarn. Call project_list to discover ids."},
}};

}  // namespace

std::expected<ProjectTargetArgs, ToolError> ProjectTargetArgs::from_arguments(
    json::Value&& arguments) {
  // Null arguments skip the reader and mean no id, so the active project is used.
  if (arguments.is_null()) return ProjectTargetArgs{};
  return read_arguments(std::move(arguments), "ProjectTargetArgs", kProjectTargetFields);
}

json::Value ProjectTargetArgs::schema() { return arguments_schema(kProjectTargetFields); }

json::Value ResolvedProject::to_json() const {
  json::Object out;
  out.reserve(5);
  out.append_unchecked("projectId", project.id);
  out.append_unchecked("projectName", project.name);
  out.append_unchecked("brandId", project.brand_id);
  out.append_unchecked("canvasPath", canvas_path);
  out.append_unchecked("source", source_name(source));
  return out;
}

// For example, "/a/b" and "/a/b/" both give "/a/b/canvas", and an empty directory gives the
// relative "canvas".
std::string canvas_path_for(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += "canvas";
  return path;
}

boost::asio::awaitable<std::expected<ResolvedProject, ToolError>> resolve_project(
    std::shared_ptr<const db::ProjectRepository> projects,
    std::shared_ptr<const SessionState> session, std::optional<std::string> project_id) {
  using Result = std::expected<ResolvedProject, ToolError>;
  TargetSource source = TargetSource::kArgument;
  // Only an absent id falls back to the session; an empty string from the caller is looked up as
  // given.
  if (!project_id) {
    project_id = session->active_project_id();
    source = TargetSource::kActive;
  }
  // This is reached only when the caller gave no id and the session has no active project.
  if (!project_id) co_return Result(std::unexpect, ToolError::failed(std::string(kNoProject)));

  auto project = co_await projects->get(std::move(*project_id));
  if (!project) co_return Result(std::unexpect, ToolError::failed(project.error().message()));

  std::string canvas_path = canvas_path_for(project->directory);
  // source records which branch supplied the id; to_json reports it as "argument" or "active".
  co_return ResolvedProject{std::move(*project), std::move(canvas_path), source};
}

boost::asio::awaitable<std::expected<ResolvedProject, ToolError>> resolve_project_arguments(
    ToolContext context, json::Value arguments) {
  auto args = ProjectTargetArgs::from_arguments(std::move(arguments));
  if (!args) co_return std::unexpected(std::move(args).error());
  // The handles are moved out of this function's own by-value context, so the caller's context
  // keeps them.
  co_return co_await resolve_project(std::move(context.projects), std::move(context.session),
                                     std::move(args->project_id));
}

}  // namespace zarn::mcp
