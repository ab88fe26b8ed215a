#pragma once
// The `initialize` handler: reads the client's params, negotiates the protocol version and
// answers with the server's capabilities, identity and instructions.

#include <expected>
#include <optional>
#include <string_view>

#include "server/messages.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// The `initialize` result of the server `server_name` at `server_version`, or -32602 for
// missing or malformed params.
[[nodiscard]] std::expected<json::Value, JsonRpcError> handle_initialize(
    std::string_view server_name, std::string_view server_version,
    std::optional<json::Value> params);

}  // namespace zarn::mcp
