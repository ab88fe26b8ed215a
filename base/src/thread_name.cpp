#include "zarn/base/thread_name.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>

namespace zarn::base {

void set_thread_name(std::string_view name) noexcept {
  // Linux keeps 15 bytes and the terminating NUL.
  std::array<char, 16> text{};
  name.copy(text.data(), std::min(name.size(), text.size() - 1));
#ifdef __APPLE__
  // macOS names only the calling thread and takes no thread argument.
  ::pthread_setname_np(text.data());
#else
  ::pthread_setname_np(::pthread_self(), text.data());
#endif
}

}  // namespace zarn::base
