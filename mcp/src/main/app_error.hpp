#pragma once
// The main routine's error: a message and the ordered messages of its causes, and the report
// that a failed run prints to standard error before exiting with status 1.

#include <string>
#include <vector>

namespace zarn::mcp {

struct AppError {
  std::string message;
  std::vector<std::string> causes;

  // Wraps `inner` under a context message: the context comes first, inner's message becomes the
  // first cause, followed by inner's causes.
  [[nodiscard]] static AppError context(std::string message, AppError inner);
};

// "Error: {message}", then "\n\nCaused by:" and the causes (indented four spaces for one cause,
// numbered "    0: " for several, continuation lines indented to match), then "\n".
[[nodiscard]] std::string format_report(const AppError& error);

}  // namespace zarn::mcp
