/*
 * Implements the three project tools. project_list reads an optional brand_id, asks the project
 * repository for summaries and returns them as a plain {result: [...]} array. project_get_info and
 * project_get_directory both go through resolve_project_arguments, which picks the project from
 * the call or the session, and they wrap their value with the resolved target. Each handler is a
 * coroutine that takes its ToolContext and arguments by value; a failure in argument reading or in
 * the repository ends the call as a ToolError before any output is built. The ToolRow constants at
 * the end pair each tool name and description with its schema function and handler.
 */
#include "tools/project_tools.hpp"

#include <array>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "tools/arguments.hpp"
#include "tools/resolve_project.hpp"
#include "tools/result.hpp"
#include "zarn/db/project_repository.hpp"

namespace zarn::mcp {

namespace {

// The field names this text promises (id, name, kind, brandId, updated) are the ones summary_json
// writes, so the two must change together.
constexpr std::string_view kListDescription =
    "List Zarn projects, most-recently-updated first. Each entry has id, name, kind, brandId, and "
    "updated. Pass brand_id to list only one brand's projects, or omit it for all. Use the ids "
    "with project_get_directory / project_get_info to target a project.";

constexpr std::string_view kInfoDescription =
    "Return a Zarn project's full metadata: id, brand_id, name, kind, framework, directory, and "
    "timestamps. Pass project_id to target a specific project, or omit it to use the project the "
    "user has open. The response wraps the document in {resolvedTarget, result} so you can "
    "confirm which project you read.";

// The layout rules in this text are advice to the agent only; get_directory returns the path
// without checking the directory or the files in it.
constexpr std::string_view kDirectoryDescription =
    "Return the absolute path to a project's canvas directory. Write new files into this "
    "directory with your own filesystem tools; Zarn's canvas renders them automatically. What to "
    "write depends on the project's kind (see project_get_info / project_list): for a `ui` "
    "project, one self-contained `.html` file per component, styled with the brand's CSS custom "
    "properties (var(--color-...)); for a `deck`, one self-contained `.html` file per slide, "
    "named with a two-digit order prefix (01-cover.html), each a complete document sized for a "
    "1280x720 page and styled with the same custom properties; for a `brochure`, a single "
    "`index.html`. Pass project_id to target a specific project, or omit it to use the project "
    "the user has open. The resolvedTarget in the response confirms the project and path you "
    "got.";

// The false marks brand_id as optional, against get_skill's required name; read_optional lets it
// be absent or null, which leaves ProjectListArgs::brand_id empty.
constexpr std::array<ArgumentField<ProjectListArgs>, 1> kProjectListFields{{
    {"brand_id", false,
     json::read_member<&ProjectListArgs::brand_id, json::read_optional<json::read_string>>,
     "string", "Brand id to filter by (e.g. \"acme\"). Omit to list every project."},
}};

// {"id", "name", "kind", "brandId", "updated"}, in this order, all strings.
json::Value summary_json(const db::ProjectSummary& row) {
  json::Object out;
  // Reserved for exactly the five members appended below.
  out.reserve(5);
  out.append_unchecked("id", row.id);
  out.append_unchecked("name", row.name);
  // serialize_kind appends the kind member into out itself, so it lands third, between name and
  // brandId.
  core::Project::serialize_kind(out, row.kind);
  out.append_unchecked("brandId", row.brand_id);
  out.append_unchecked("updated", row.updated);
  return out;
}

boost::asio::awaitable<ToolOutcome> list_projects(ToolContext context, json::Value arguments) {
  // Argument errors already arrive as ToolErrors and are passed through unchanged.
  auto args = ProjectListArgs::from_arguments(std::move(arguments));
  if (!args) co_return std::unexpected(std::move(args).error());
  // An empty brand_id asks for every brand's projects; the newest-first order is the repository's,
  // since nothing here sorts.
  auto rows = co_await context.projects->list(std::move(args->brand_id));
  // A storage error becomes ToolError::failed carrying only the error's message text.
  if (!rows) co_return std::unexpected(ToolError::failed(rows.error().message()));
  json::Array out;
  out.reserve(rows->size());
  for (const db::ProjectSummary& row : *rows) out.push_back(summary_json(row));
  // There is no resolvedTarget because the list concerns no single project.
  co_return plain_result(std::move(out));
}

boost::asio::awaitable<ToolOutcome> get_info(ToolContext context, json::Value arguments) {
  // Both argument reading and the project lookup happen inside resolve_project_arguments, and
  // either kind of error passes straight through.
  auto target = co_await resolve_project_arguments(std::move(context), std::move(arguments));
  if (!target) co_return std::unexpected(std::move(target).error());
  // The result is the loaded project's own JSON, so its ids match resolvedTarget, which is built
  // from the same document.
  json::Value document = target->project.to_json();
  co_return with_target(target->to_json(), std::move(document));
}

boost::asio::awaitable<ToolOutcome> get_directory(ToolContext context, json::Value arguments) {
  auto target = co_await resolve_project_arguments(std::move(context), std::move(arguments));
  if (!target) co_return std::unexpected(std::move(target).error());
  json::Object result;
  // canvas_path was derived by canvas_path_for, so a directory of "/p/deck" gives
  // "/p/deck/canvas"; the filesystem is never touched.
  result.append_unchecked("path", target->canvas_path);
  co_return with_target(target->to_json(), std::move(result));
}

}  // namespace

std::expected<ProjectListArgs, ToolError> ProjectListArgs::from_arguments(json::Value&& arguments) {
  // A null arguments value means no filter rather than an error.
  if (arguments.is_null()) return ProjectListArgs{};
  return read_arguments(std::move(arguments), "ProjectListArgs", kProjectListFields);
}

// A fresh schema is built from the field table on each call.
json::Value ProjectListArgs::schema() { return arguments_schema(kProjectListFields); }

// These are constexpr here, but the header's earlier extern const declarations give them external
// linkage, so tool_registry_setup.cpp can point at them.
constexpr ToolRow kProjectList{"project_list", kListDescription, ProjectListArgs::schema,
                               list_projects};
// project_get_info and project_get_directory share ProjectTargetArgs::schema, because both accept
// only project_id.
constexpr ToolRow kProjectGetInfo{"project_get_info", kInfoDescription, ProjectTargetArgs::schema,
                                  get_info};
constexpr ToolRow kProjectGetDirectory{"project_get_directory", kDirectoryDescription,
                                       ProjectTargetArgs::schema, get_directory};

}  // namespace zarn::mcp
