#pragma once
// The asynchronous main routine and the exit status it ends in. main_body runs on the main
// thread's context (Runtime::block_on); work it spawns goes to the workers.

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "io/workers.hpp"
#include "main/app_error.hpp"
#include "main/serve.hpp"

namespace zarn::mcp {

// The value is the exit status when nothing is left to report: 0 after the chosen mode
// succeeded or help or version was printed, 2 after a usage error was printed. The error is a
// failure of the chosen mode, for `exit_status` to report.
using MainResult = std::expected<int, AppError>;

// Installs logging, parses `args` (the process arguments, the program's path first), writes
// help, version or a usage error when the command line asks for one, and otherwise runs live
// mode or `serve`.
[[nodiscard]] boost::asio::awaitable<MainResult> main_body(std::vector<std::string> args,
                                                           Workers workers);

// The exit status for `result`: its value, or 1 after writing the error report to standard
// error (a failed write is ignored).
[[nodiscard]] int exit_status(const MainResult& result);

}  // namespace zarn::mcp
