#pragma once
// The text of an exception caught at the edge of a spawned task, for its log event.

#include <exception>
#include <string>

namespace zarn::mcp {

// The exception's what(), or "unknown exception" for one not derived from std::exception.
[[nodiscard]] std::string exception_text(const std::exception_ptr& error);

}  // namespace zarn::mcp
