#pragma once
// The project tools: project_list (every project, or one brand's), project_get_info (one
// project's document) and project_get_directory (the canvas directory to write into). They only
// read; each keeps no state beyond its shared handles, so one object serves concurrent calls.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/resolve_project.hpp"
#include "tools/session_state.hpp"
#include "zarn/db/project_repository.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

struct ProjectListArgs {
  std::optional<std::string> brand_id;

  // Null: no filter. An object's "brand_id" is a string or null; other members are ignored. An
  // array's first element is read the same way. Fails with ToolError::InvalidArguments and the
  // reading text alone.
  [[nodiscard]] static std::expected<ProjectListArgs, ToolError> from_arguments(
      json::Value&& arguments);

  [[nodiscard]] static json::Value schema();
};

// {"result": [ProjectSummary...]}, newest first.
class ProjectList : public Tool {
 public:
  explicit ProjectList(std::shared_ptr<const db::ProjectRepository> projects)
      : projects_(std::move(projects)) {}

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;

 private:
  std::shared_ptr<const db::ProjectRepository> projects_;
};

// {"resolvedTarget": ..., "result": the project document}.
class ProjectGetInfo final : public ProjectTargetTool {
 public:
  using ProjectTargetTool::ProjectTargetTool;

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

// {"resolvedTarget": ..., "result": {"path": canvas path}}; the directory is not looked at.
class ProjectGetDirectory final : public ProjectTargetTool {
 public:
  using ProjectTargetTool::ProjectTargetTool;

  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

}  // namespace zarn::mcp
