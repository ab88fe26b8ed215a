#pragma once
// canvas_list_files: the HTML files a project's canvas already holds, in the order the project
// shows them. Reads the directory only, on the process's blocking pool; keeps no state beyond
// its shared handles.

#include <expected>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/session_state.hpp"
#include "zarn/db/project_repository.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// {"resolvedTarget": ..., "result": {"files": [names...]}}; a canvas that cannot be listed
// gives an empty list, not an error.
class CanvasListFiles : public Tool {
 public:
  CanvasListFiles(std::shared_ptr<const db::ProjectRepository> projects,
                  std::shared_ptr<const SessionState> session)
      : projects_(std::move(projects)), session_(std::move(session)) {}

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;

 private:
  std::shared_ptr<const db::ProjectRepository> projects_;
  std::shared_ptr<const SessionState> session_;
};

}  // namespace zarn::mcp
