#pragma once
// The registry of a serve run: every tool, built with the handles it uses and registered in a
// fixed order. Called once at start-up, before the server object exists.

#include <memory>

#include "server/tool.hpp"
#include "tools/session_state.hpp"
#include "zarn/db/brand_repository.hpp"
#include "zarn/db/project_repository.hpp"

namespace zarn::mcp {

// Every tool holds the three handles; the brand tools use `brands`, the project and canvas tools
// `projects`, and the tools that resolve a target `session`. A handle no tool of a run uses may
// be null. The handles live as long as the registry's tools.
[[nodiscard]] ToolRegistry build_tool_registry(std::shared_ptr<db::BrandRepository> brands,
                                               std::shared_ptr<db::ProjectRepository> projects,
                                               std::shared_ptr<SessionState> session);

}  // namespace zarn::mcp
