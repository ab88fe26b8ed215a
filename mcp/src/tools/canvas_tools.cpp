#include "tools/canvas_tools.hpp"

#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "io/blocking_pool.hpp"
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

boost::asio::awaitable<ToolOutcome> list_files(ToolContext context, json::Value arguments) {
  auto target = co_await resolve_project_arguments(std::move(context), std::move(arguments));
  if (!target) co_return std::unexpected(std::move(target).error());

  json::Value resolved = target->to_json();
  // Listing a directory blocks (a slow or remote file system may take long), so it runs on the
  // blocking pool rather than on the thread that serves this request and others. The call owns
  // what it reads.
  using Listing = std::expected<std::vector<std::string>, db::CanvasError>;
  std::move_only_function<Listing()> scan = [canvas_path = std::move(target->canvas_path),
                                             project = std::move(target->project)] {
    return db::list_canvas_files(canvas_path, project);
  };
  Listing names = co_await BlockingPool::process_pool().run<Listing>(std::move(scan));
  if (!names) co_return std::unexpected(ToolError::failed(names.error().message()));

  json::Array files;
  files.reserve(names->size());
  for (std::string& name : *names) files.emplace_back(std::move(name));
  json::Object result;
  result.append_unchecked("files", std::move(files));
  co_return with_target(std::move(resolved), std::move(result));
}

}  // namespace

constexpr ToolRow kCanvasListFiles{"canvas_list_files", kDescription, ProjectTargetArgs::schema,
                                   list_files};

}  // namespace zarn::mcp
