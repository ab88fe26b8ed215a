#pragma once
// The JSON-RPC 2.0 messages of both transports: reading requests, replies and `tools/call`
// params out of parsed values, building responses, and writing them in compact form.
// Reading errors are the JSON reader's texts, without position.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

// The only error codes this server sends. Internal failures use kInvalidRequest.
enum class ErrorCode : std::int32_t {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
};

// An inbound request or notification.
struct JsonRpcRequest {
  std::string jsonrpc;            // any text; dispatch enforces "2.0"
  std::optional<json::Value> id;  // nullopt when absent or null: a notification
  std::string method;
  std::optional<json::Value> params;  // nullopt when absent or null
};

// The params of `tools/call`.
struct CallToolParams {
  std::string name;
  std::optional<json::Value> arguments;  // nullopt when absent or null
};

struct IncomingError {
  std::int32_t code = 0;
  std::string message;
};

// A client's reply to a request the server sent it.
struct IncomingResponse {
  json::Value id;                      // required; null is a valid id
  std::optional<json::Value> result;   // nullopt when absent or null
  std::optional<IncomingError> error;  // nullopt when absent or null
};

struct JsonRpcError {
  ErrorCode code;
  std::string message;
};

// Every outbound message: the request's id (null in the transports' parse-error replies) and
// one of a result, a result written already (the same in every reply, as tools/list's), or an
// error.
struct JsonRpcResponse {
  json::Value id;
  std::variant<json::Value, json::Written, JsonRpcError> outcome;
};

// Each reader accepts an object (by member name, unknown members skipped) or an array (by
// position) and fails with the reader's text, e.g. "missing field `method`". Members are moved
// out of `value`: pass a value that is not needed afterwards with std::move.
[[nodiscard]] std::expected<JsonRpcRequest, std::string> read_request(json::Value value);
[[nodiscard]] std::expected<IncomingResponse, std::string> read_incoming_response(
    json::Value value);
[[nodiscard]] std::expected<CallToolParams, std::string> read_call_tool_params(json::Value value);

[[nodiscard]] JsonRpcResponse success_response(json::Value id, json::Value result);
[[nodiscard]] JsonRpcResponse success_response(json::Value id, json::Written result);
[[nodiscard]] JsonRpcResponse error_response(json::Value id, JsonRpcError error);
// The reply of either transport to a message it cannot read as one: null id, -32700.
[[nodiscard]] JsonRpcResponse parse_error_response(std::string message);

// Compact form, members in the order jsonrpc, id, result | error; no line feed.
void write_response(const JsonRpcResponse& response, std::string& out);

}  // namespace zarn::mcp
