#include "tools/project_tools.hpp"

#include <array>
#include <utility>

#include "tools/arguments.hpp"
#include "tools/resolve_project.hpp"
#include "tools/result.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kListDescription =
    "List Zarn projects, most-recently-updated first. Each entry has id, name, kind, brandId, and "
    "updated. Pass brand_id to list only one brand's projects, or omit it for all. Use the ids "
    "with project_get_directory / project_get_info to target a project.";

constexpr std::string_view kInfoDescription =
    "Return a Zarn project's full metadata: id, brand_id, name, kind, framework, directory, and "
    "timestamps. Pass project_id to target a specific project, or omit it to use the project the "
    "user has open. The response wraps the document in {resolvedTarget, result} so you can "
    "confirm which project you read.";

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

constexpr std::string_view kBrandIdDescription =
    "Brand id to filter by (e.g. \"acme\"). Omit to list every project.";

constexpr std::array<ArgumentField<ProjectListArgs>, 1> kProjectListFields{{
    {"brand_id", false, json::read_member<&ProjectListArgs::brand_id, json::read_optional_string>,
     "string", kBrandIdDescription},
}};

using CallResult = std::expected<json::Value, ToolError>;

}  // namespace

// --- project_list ----------------------------------------------------------------------------

std::expected<ProjectListArgs, ToolError> ProjectListArgs::from_arguments(json::Value&& arguments) {
  if (arguments.is_null()) return ProjectListArgs{};
  return read_arguments(std::move(arguments), "ProjectListArgs", kProjectListFields);
}

json::Value ProjectListArgs::schema() { return arguments_schema(kProjectListFields); }

std::string_view ProjectList::name() const { return "project_list"; }
std::string_view ProjectList::description() const { return kListDescription; }
json::Value ProjectList::input_schema() const { return ProjectListArgs::schema(); }

boost::asio::awaitable<CallResult> ProjectList::call(json::Value arguments) const {
  auto args = ProjectListArgs::from_arguments(std::move(arguments));
  if (!args) co_return CallResult(std::unexpect, std::move(args).error());
  auto rows = co_await projects_->list(std::move(args->brand_id));
  if (!rows) co_return CallResult(std::unexpect, ToolError::failed(rows.error().message()));
  json::Array out;
  out.reserve(rows->size());
  for (const db::ProjectSummary& row : *rows) out.push_back(row.to_json());
  co_return plain_result(std::move(out));
}

// --- project_get_info ------------------------------------------------------------------------

std::string_view ProjectGetInfo::name() const { return "project_get_info"; }
std::string_view ProjectGetInfo::description() const { return kInfoDescription; }

boost::asio::awaitable<CallResult> ProjectGetInfo::call(json::Value arguments) const {
  auto target = co_await resolve(std::move(arguments));
  if (!target) co_return CallResult(std::unexpect, std::move(target).error());
  json::Value document = target->project.to_json();
  co_return with_target(target->to_json(), std::move(document));
}

// --- project_get_directory -------------------------------------------------------------------

std::string_view ProjectGetDirectory::name() const { return "project_get_directory"; }
std::string_view ProjectGetDirectory::description() const { return kDirectoryDescription; }

boost::asio::awaitable<CallResult> ProjectGetDirectory::call(json::Value arguments) const {
  auto target = co_await resolve(std::move(arguments));
  if (!target) co_return CallResult(std::unexpect, std::move(target).error());
  json::Object result;
  result.append_unchecked("path", target->canvas_path);
  co_return with_target(target->to_json(), std::move(result));
}

}  // namespace zarn::mcp
