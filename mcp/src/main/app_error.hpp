#pragma once
// The main routine's error: a message and the ordered messages of its causes, and the report
// that a failed run prints to standard error before exiting with status 1. Every error of the
// program's libraries becomes one the same way.

#include <concepts>
#include <string>
#include <utility>
#include <vector>

namespace zarn::mcp {

// An error that can be reported: its own message, and the messages of its causes, nearest
// first (none for an error that has no cause).
template <class E>
concept ReportableError = requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
  { e.causes() } -> std::convertible_to<std::vector<std::string>>;
};

struct AppError {
  std::string message;
  std::vector<std::string> causes;

  // `error` as it is.
  template <ReportableError E>
  [[nodiscard]] static AppError from(const E& error) {
    return AppError{error.message(), error.causes()};
  }
  // `error` under a context line: the context comes first, then the error's message and its
  // causes.
  template <ReportableError E>
  [[nodiscard]] static AppError with_context(std::string context, const E& error) {
    AppError outer{std::move(context), {error.message()}};
    for (const std::string& cause : error.causes()) outer.causes.push_back(cause);
    return outer;
  }
  // The same for a report of the main routine's own.
  [[nodiscard]] static AppError with_context(std::string context, AppError inner);
};

// "Error: {message}", then "\n\nCaused by:" and the causes (indented four spaces for one cause,
// numbered "    0: " for several, continuation lines indented to match), then "\n".
[[nodiscard]] std::string format_report(const AppError& error);

}  // namespace zarn::mcp
