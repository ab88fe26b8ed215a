#include "main/main_body.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "main/cli.hpp"
#include "main/live_mode.hpp"
#include "main/logging.hpp"
#include "main/serve.hpp"
#include "zarn/base/fd_write.hpp"

namespace zarn::mcp {

namespace {

// Writes all of `text` to `fd`; a failure (a closed pipe, a full disk) is ignored.
void write_all(int fd, std::string_view text) { (void)base::write_fully(fd, text); }

}  // namespace

boost::asio::awaitable<MainResult> main_body(std::vector<std::string> args, Workers workers) {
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
    result = co_await serve(std::move(*cli.command), std::move(workers));
  } else {
    result = co_await run_live_mode(std::move(cli.socket), bridge_settings_from_environment());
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
