/*
 * Reads the bridge's stall time from the environment and runs the live bridge through a given or
 * default socket path. bridge_settings_from_environment parses the variable with
 * parse_positive_count and clamps it to what the steady clock can count. An unusable value is
 * logged and the defaults are kept. run_live_mode resolves the path first and only then connects,
 * so a path lookup failure never reaches the bridge.
 */
#include "main/live_mode.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "main/app_paths.hpp"
#include "main/runtime.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp";

}  // namespace

BridgeSettings bridge_settings_from_environment() {
  BridgeSettings settings;
  // getenv needs a NUL-terminated name, which a string_view does not promise, hence the
  // std::string.
  if (const char* value = std::getenv(std::string(kBridgeStallVariable).c_str())) {
    std::expected<std::size_t, std::string> ms = parse_positive_count(kBridgeStallVariable, value);
    if (!ms) {
      // A tuning setting: the bridge works as well with the default.
      ZARN_LOG(kWarn, kTarget, "ignoring an unusable bridge stall time",
               log::quoted("error", base::to_lossy_utf8(ms.error())),
               log::integer("stall_ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                            settings.stall_timeout)
                                            .count()));
      return settings;
    }
    // Beyond what the clock counts is as good as for ever.
    using Duration = std::chrono::steady_clock::duration;
    constexpr auto kLongest =
        std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max());
    // The parsed count is capped at the clock's maximum in milliseconds, so a value such as
    // 18446744073709551615 becomes that maximum instead of overflowing.
    settings.stall_timeout = std::chrono::milliseconds(
        std::min<std::size_t>(*ms, static_cast<std::size_t>(kLongest.count())));
  }
  return settings;
}

boost::asio::awaitable<std::expected<void, AppError>> run_live_mode(
    std::optional<std::string> socket, BridgeSettings settings) {
  std::string path;
  if (socket) {
    path = std::move(*socket);
  } else {
    std::expected<std::string, AppError> found = default_socket_path();
    // The lookup's error goes out as it is, without the connect context added below.
    if (!found) co_return std::unexpected(std::move(found.error()));
    path = std::move(*found);
  }
  std::expected<void, IoError> bridged = co_await run_live_bridge(path, settings);
  if (!bridged) {
    // The bridge's IoError is kept as the cause, and the path is converted lossily so bytes that
    // are not UTF-8 cannot spoil the message.
    co_return std::unexpected(
        AppError::with_context("connect bridge socket at " + base::to_lossy_utf8(path) +
                                   " \xE2\x80\x94 is the Zarn desktop app running?",
                               bridged.error()));
  }
  co_return std::expected<void, AppError>();
}

}  // namespace zarn::mcp
