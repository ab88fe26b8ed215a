#include "tools/canvas_tools.hpp"

#include <string>
#include <utility>
#include <vector>

#include "tools/resolve_project.hpp"
#include "tools/result.hpp"
#include "zarn/db/canvas.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kDescription =
    "List the top-level `*.html` files in a project's canvas directory: a `ui` project's "
    "components (sorted by name), or a deck's slides in deck order (explicit slide order, else "
    "numeric NN- prefix). Pass project_id to target a specific project, or omit it to use the "
    "open one. Use this to see what has already been written before adding or regenerating a "
    "component or slide.";

using CallResult = std::expected<json::Value, ToolError>;

}  // namespace

std::string_view CanvasListFiles::name() const { return "canvas_list_files"; }
std::string_view CanvasListFiles::description() const { return kDescription; }
json::Value CanvasListFiles::input_schema() const { return ProjectTargetArgs::json_schema(); }

boost::asio::awaitable<CallResult> CanvasListFiles::call(json::Value arguments) const {
  auto args = ProjectTargetArgs::from_arguments(arguments);
  if (!args) co_return CallResult(std::unexpect, std::move(args).error());
  auto target = co_await resolve_project(std::move(args->project_id), projects_, session_);
  if (!target) co_return CallResult(std::unexpect, std::move(target).error());

  json::Array files;
  for (std::string& name : db::list_canvas_files(target->canvas_path, target->project)) {
    files.emplace_back(std::move(name));
  }
  json::Object result;
  result.append_unchecked("files", std::move(files));
  co_return with_target(target->to_json(), std::move(result));
}

}  // namespace zarn::mcp
