#pragma once
// canvas_list_files: the HTML files a project's canvas already holds, in the order the project
// shows them. Reads the directory only, on the process's blocking pool.

#include "tools/tool_table.hpp"

namespace zarn::mcp {

// {"resolvedTarget": ..., "result": {"files": [names...]}}; a canvas that is missing, not a
// directory or unreadable gives an empty list, but one that cannot be listed for want of
// descriptors or memory, or for an I/O error, is a failed tool error.
extern const ToolRow kCanvasListFiles;

}  // namespace zarn::mcp
