#pragma once
// The process's file descriptors: its limit on open files and the room left under it.
// Thread safety: both may be called from any thread.

#include <cstddef>
#include <optional>

namespace zarn::mcp {

// The soft limit on open files; nullopt when it cannot be read or there is none.
[[nodiscard]] std::optional<std::size_t> descriptor_limit();

// How many more descriptors the process may open now: its limit less those open, or one fewer.
// 0 when none is left; nullopt when there is no limit or the open ones cannot be counted.
[[nodiscard]] std::optional<std::size_t> free_descriptors();

}  // namespace zarn::mcp
