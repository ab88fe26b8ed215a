#pragma once
// canvas_list_files: the HTML files a project's canvas already holds, in the order the project
// shows them. Reads the directory only, on the process's blocking pool.

#include "tools/tool_table.hpp"

namespace zarn::mcp {

// {"resolvedTarget": ..., "result": {"files": [names...]}}; a canvas that cannot be listed
// gives an empty list, not an error.
extern const ToolRow kCanvasListFiles;

}  // namespace zarn::mcp
