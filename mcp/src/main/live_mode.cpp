#include "main/live_mode.hpp"

#include <utility>

#include "main/app_paths.hpp"
#include "zarn/base/utf8.hpp"

namespace zarn::mcp {

boost::asio::awaitable<std::expected<void, AppError>> run_live_mode(
    std::optional<std::string> socket, BridgeSettings settings) {
  std::string path;
  if (socket) {
    path = std::move(*socket);
  } else {
    std::expected<std::string, AppError> found = default_socket_path();
    if (!found) co_return std::unexpected(std::move(found.error()));
    path = std::move(*found);
  }
  std::expected<void, IoError> bridged = co_await run_live_bridge(path, settings);
  if (!bridged) {
    co_return std::unexpected(
        AppError::with_context("connect bridge socket at " + base::to_lossy_utf8(path) +
                                   " \xE2\x80\x94 is the Zarn desktop app running?",
                               bridged.error()));
  }
  co_return std::expected<void, AppError>();
}

}  // namespace zarn::mcp
