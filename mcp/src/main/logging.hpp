#pragma once
// Installs the process-wide logging facility from the environment: ZARN_MCP_LOG holds the filter
// directives and NO_COLOR turns colour off. Called once, before anything is logged.

namespace zarn::mcp {

void init_logging();

}  // namespace zarn::mcp
