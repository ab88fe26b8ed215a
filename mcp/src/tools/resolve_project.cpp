#include "tools/resolve_project.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "zarn/json/decode.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kNoProject =
    "no project_id supplied and no active project; pass project_id (see project_list) or open a "
    "project in Zarn";

constexpr std::string_view kProjectIdDescription =
    "Project id to act on (e.g. \"my-deck\"). Omit to use the project the user currently has "
    "open in Zarn. Call project_list to discover ids.";

}  // namespace

std::expected<std::optional<std::string>, ToolError> read_optional_text_record(
    const json::Value& arguments, std::string_view type_name, std::string_view field) {
  std::optional<std::string> text;
  if (arguments.is_null()) return text;
  const std::array<json::FieldSpec, 1> fields = {{{field, false}}};
  auto error = json::read_struct(
      arguments, type_name, fields,
      [&text](std::size_t, const json::Value& value) -> std::optional<std::string> {
        if (value.is_null()) return std::nullopt;
        const std::string* given = value.if_string();
        if (given == nullptr) return json::invalid_type(value, "a string");
        text = *given;
        return std::nullopt;
      });
  if (error) return std::unexpected(ToolError::invalid_arguments(std::move(*error)));
  return text;
}

json::Value optional_text_record_schema(std::string_view field, std::string_view description) {
  json::Object member;
  member.append_unchecked("type", "string");
  member.append_unchecked("description", description);
  json::Object properties;
  properties.append_unchecked(std::string(field), std::move(member));
  json::Object schema;
  schema.append_unchecked("type", "object");
  schema.append_unchecked("properties", std::move(properties));
  schema.append_unchecked("additionalProperties", false);
  return schema;
}

std::expected<ProjectTargetArgs, ToolError> ProjectTargetArgs::from_arguments(
    const json::Value& arguments) {
  auto id = read_optional_text_record(arguments, "ProjectTargetArgs", "project_id");
  if (!id) return std::unexpected(std::move(id).error());
  return ProjectTargetArgs{std::move(*id)};
}

json::Value ProjectTargetArgs::json_schema() {
  return optional_text_record_schema("project_id", kProjectIdDescription);
}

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

std::string canvas_path_for(std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && !path.ends_with('/')) path += '/';
  path += "canvas";
  return path;
}

boost::asio::awaitable<std::expected<ResolvedProject, ToolError>> resolve_project(
    std::optional<std::string> project_id, std::shared_ptr<const db::ProjectRepository> projects,
    std::shared_ptr<const SessionState> session) {
  using Result = std::expected<ResolvedProject, ToolError>;
  TargetSource source = TargetSource::kArgument;
  if (!project_id) {
    project_id = session->active_project_id();
    source = TargetSource::kActive;
  }
  if (!project_id) co_return Result(std::unexpect, ToolError::failed(std::string(kNoProject)));

  auto project = co_await projects->get(std::move(*project_id));
  if (!project) co_return Result(std::unexpect, ToolError::failed(project.error().message()));

  std::string canvas_path = canvas_path_for(project->directory);
  co_return ResolvedProject{std::move(*project), std::move(canvas_path), source};
}

boost::asio::awaitable<std::expected<ResolvedProject, ToolError>> ProjectTargetTool::resolve(
    const json::Value& arguments) const {
  auto args = ProjectTargetArgs::from_arguments(arguments);
  if (!args) co_return std::unexpected(std::move(args).error());
  co_return co_await resolve_project(std::move(args->project_id), projects_, session_);
}

}  // namespace zarn::mcp
