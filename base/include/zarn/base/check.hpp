#pragma once
// ZARN_CHECK(cond, message): a broken internal invariant prints its message with the thread's
// name and source position to standard error and aborts, in every build. Never unwinds.

#include <string_view>

namespace zarn::base {
[[noreturn]] void panic(std::string_view message, const char* file, int line);
}  // namespace zarn::base

#define ZARN_PANIC(message) ::zarn::base::panic((message), __FILE__, __LINE__)
#define ZARN_CHECK(cond, message)     \
  do {                                \
    if (!(cond)) ZARN_PANIC(message); \
  } while (0)
