#pragma once
// Live mode: the bridge between standard input/output and the desktop application's socket,
// with the socket path and error report of the main routine. Runs in the main routine's task.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "main/app_error.hpp"
#include "transport/live_bridge.hpp"

namespace zarn::mcp {

// Milliseconds that queued input waits, after the end of standard input, for a desktop
// application that takes none of it (BridgeSettings::stall_timeout).
inline constexpr std::string_view kBridgeStallVariable = "ZARN_MCP_BRIDGE_STALL_MS";

// The bridge's settings, with the stall time from kBridgeStallVariable when it is set. A value
// that is not a positive decimal number is logged as a WARN and the default is kept.
[[nodiscard]] BridgeSettings bridge_settings_from_environment();

// Bridges through `socket` when given, else through the default socket path, whose error is
// returned as it is. Fails with "connect bridge socket at {path} — is the Zarn desktop app
// running?", caused by the last connection attempt's error, when no connection could be made.
[[nodiscard]] boost::asio::awaitable<std::expected<void, AppError>> run_live_mode(
    std::optional<std::string> socket, BridgeSettings settings = {});

}  // namespace zarn::mcp
