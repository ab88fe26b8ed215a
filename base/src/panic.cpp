#include <pthread.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zarn/base/check.hpp"
#include "zarn/base/fd_write.hpp"

namespace zarn::base {

// Writes straight to standard error without the logging lock: a panic raised while that lock is
// held (inside a sink) must still be reported.
void panic(std::string_view message, const char* file, int line) {
  char name[64] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    std::string_view unnamed = "<unnamed>";
    unnamed.copy(name, unnamed.size());
    name[unnamed.size()] = '\0';
  }
  char line_buf[16];
  auto [line_end, ec] = std::to_chars(line_buf, line_buf + sizeof line_buf, line);
  std::string_view line_text(line_buf, static_cast<std::size_t>(line_end - line_buf));
  try {
    std::string text;
    text.reserve(message.size() + 64);
    text.append("thread '").append(name).append("' panicked at ").append(file);
    text.append(":").append(line_text).append(":\n").append(message).append("\n");
    (void)write_fully(STDERR_FILENO, text);
  } catch (...) {
    // Out of memory: the same text in pieces.
    for (std::string_view piece :
         {std::string_view("thread '"), std::string_view(name), std::string_view("' panicked at "),
          std::string_view(file), std::string_view(":"), std::string_view(line_text),
          std::string_view(":\n"), message, std::string_view("\n")}) {
      (void)write_fully(STDERR_FILENO, piece);
    }
  }
  std::abort();
}

}  // namespace zarn::base
