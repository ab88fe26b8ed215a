#pragma once
// canvas_list_files: the HTML files a project's canvas already holds, in the order the project
// shows them. Reads the directory only, on the process's blocking pool; keeps no state beyond
// its shared handles.

#include <expected>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/resolve_project.hpp"
#include "zarn/db/project_repository.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// {"resolvedTarget": ..., "result": {"files": [names...]}}; a canvas that is missing, not a
// directory or unreadable gives an empty list, but one that cannot be listed for want of
// descriptors or memory, or for an I/O error, is a failed tool error.
class CanvasListFiles final : public ProjectTargetTool {
 public:
  using ProjectTargetTool::ProjectTargetTool;

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

}  // namespace zarn::mcp
