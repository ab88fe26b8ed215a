#pragma once
// Naming the calling thread, as panics and debuggers show it ("worker-0", "sqlite-worker-3").

#include <string_view>

namespace zarn::base {

// Names the calling thread; a name longer than the system keeps (15 bytes on Linux) is cut.
void set_thread_name(std::string_view name) noexcept;

}  // namespace zarn::base
