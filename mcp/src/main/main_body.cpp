#include "main_body.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "cli.hpp"
#include "live_bridge.hpp"
#include "logging.hpp"
#include "serve.hpp"

namespace zarn::mcp {

namespace {

// Writes all of `text` to `fd`; a failure (a closed pipe, a full disk) is ignored.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Live mode: bridges standard input and output to the desktop application's socket.
boost::asio::awaitable<std::expected<void, AppError>> run_live_mode(
    std::optional<std::string> socket) {
  co_return co_await run_live_bridge(std::move(socket));
}

// Standalone mode: serves MCP itself over stdio or HTTP.
boost::asio::awaitable<std::expected<void, AppError>> run_serve(
    ServeArgs args, boost::asio::io_context::executor_type workers) {
  co_return co_await serve(std::move(args), boost::asio::any_io_executor(workers));
}

}  // namespace

boost::asio::awaitable<MainResult> main_body(std::vector<std::string> args,
                                             boost::asio::io_context::executor_type workers) {
  init_logging();
  CliOutcome outcome = parse_command_line(args);
  if (auto* exit = std::get_if<CliExit>(&outcome)) {
    write_all(exit->stream == CliExit::Stream::kStdout ? STDOUT_FILENO : STDERR_FILENO, exit->text);
    co_return exit->status;
  }
  Cli cli = std::get<Cli>(std::move(outcome));
  // g++ 12 mishandles co_await inside a conditional expression (the result is destroyed
  // twice), hence the plain if.
  std::expected<void, AppError> result;
  if (cli.command) {
    result = co_await run_serve(std::move(*cli.command), workers);
  } else {
    result = co_await run_live_mode(std::move(cli.socket));
  }
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return 0;
}

int exit_status(const MainResult& result) {
  if (result) return *result;
  write_all(STDERR_FILENO, format_report(result.error()));
  return 1;
}

}  // namespace zarn::mcp
