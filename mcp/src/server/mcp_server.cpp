/*
 * Dispatches JSON-RPC requests by method name to the initialize handler, the cached tool list, a
 * registry tool or an error, and turns each outcome into a response, or into nothing when there is
 * no id. tools_list_ is written in the constructor from tools_, which only works because tools_ is
 * declared before it. The stdio peer slot has its own mutex, and any peer it drops is destroyed
 * after that mutex is unlocked.
 */
#include "server/mcp_server.hpp"

#include <utility>

#include "server/initialize.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp::server";

}  // namespace

// The tools are fixed from here on, and so is the list of them: written once, not per call.
McpServer::McpServer(std::string name, std::string version, ToolRegistry tools)
    : name_(std::move(name)),
      version_(std::move(version)),
      tools_(std::move(tools)),
      tools_list_(json::to_compact(tools_list())) {}

// Returns a copy of the pointer taken under the lock, so the peer stays alive for the caller even
// if the slot changes right after.
std::shared_ptr<ClientPeer> McpServer::current_sampling() const {
  std::lock_guard lock(current_sampling_mutex_);
  return current_sampling_;
}

void McpServer::set_current_sampling(std::shared_ptr<ClientPeer> peer) {
  {
    std::lock_guard lock(current_sampling_mutex_);
    current_sampling_.swap(peer);
  }
  // The previous peer, now in `peer`, is released here, outside the lock.
}

// Compared by address only, so a transport clears its own entry without removing a newer peer. The
// removed peer is held in released and destroyed at return, after the lock is gone.
void McpServer::clear_current_sampling(const ClientPeer* peer) {
  std::shared_ptr<ClientPeer> released;
  {
    std::lock_guard lock(current_sampling_mutex_);
    if (current_sampling_.get() == peer) released.swap(current_sampling_);
  }
}

boost::asio::awaitable<std::optional<JsonRpcResponse>> McpServer::handle_request(
    JsonRpcRequest request) const {
  // Taken out first because the request is consumed piece by piece below; whether it is present
  // decides if any response is sent.
  std::optional<json::Value> id = std::move(request.id);

  if (request.jsonrpc != "2.0") {
    ZARN_LOG(kWarn, kTarget, "rejecting non-2.0 JSON-RPC request",
             log::display("actual", log::clipped(request.jsonrpc)));
    // A request with a wrong jsonrpc and no id gets no answer at all.
    if (!id) co_return std::nullopt;
    co_return error_response(std::move(*id),
                             {ErrorCode::kInvalidRequest, "jsonrpc must be \"2.0\""});
  }

  ZARN_LOG(kDebug, kTarget, "dispatching MCP request",
           log::quoted("method", log::clipped(request.method)),
           log::boolean("has_id", id.has_value()));

  std::expected<json::Value, JsonRpcError> outcome;
  const std::string& method = request.method;
  if (method == "initialize") {
    outcome = handle_initialize(name_, version_, std::move(request.params));
  } else if (method == "notifications/initialized") {
    ZARN_LOG(kInfo, kTarget, "client signalled initialized");
    co_return std::nullopt;
  } else if (method == "ping") {
    outcome = json::Value(json::Object{});
  } else if (method == "tools/list") {
    // Sends the text written in the constructor as it is, skipping the outcome path. A tools/list
    // without an id does nothing.
    if (!id) co_return std::nullopt;
    co_return success_response(std::move(*id), tools_list_);
  } else if (method == "tools/call") {
    outcome = co_await handle_tools_call(std::move(request.params));
  } else {
    // For example, method "foo" gives -32601 with the message "method not found: foo".
    ZARN_LOG(kDebug, kTarget, "unknown method", log::quoted("method", log::clipped(method)));
    outcome =
        std::unexpected(JsonRpcError{ErrorCode::kMethodNotFound, "method not found: " + method});
  }

  // Checked after dispatch, so a tools/call without an id still runs to completion before its
  // result is dropped.
  if (!id) co_return std::nullopt;
  if (!outcome) co_return error_response(std::move(*id), std::move(outcome).error());
  co_return success_response(std::move(*id), std::move(*outcome));
}

json::Value McpServer::tools_list() const {
  json::Array tools;
  tools.reserve(tools_.size());
  for (const auto& [name, tool] : tools_) {
    json::Object info;
    info.append_unchecked("name", json::Value(tool->name()));
    info.append_unchecked("description", json::Value(tool->description()));
    info.append_unchecked("inputSchema", tool->input_schema());
    tools.emplace_back(std::move(info));
  }
  json::Object result;
  result.append_unchecked("tools", std::move(tools));
  return result;
}

boost::asio::awaitable<std::expected<json::Value, JsonRpcError>> McpServer::handle_tools_call(
    std::optional<json::Value> params) const {
  if (!params) {
    co_return std::unexpected(
        JsonRpcError{ErrorCode::kInvalidParams, "tools/call requires params"});
  }
  auto call = read_call_tool_params(std::move(*params));
  if (!call) {
    co_return std::unexpected(
        JsonRpcError{ErrorCode::kInvalidParams, "tools/call params malformed: " + call.error()});
  }
  std::shared_ptr<const Tool> tool = tools_.find(call->name);
  // An unknown tool name is reported as method-not-found, not as invalid params.
  if (!tool) {
    co_return std::unexpected(
        JsonRpcError{ErrorCode::kMethodNotFound, "unknown tool: " + call->name});
  }

  // Absent arguments reach the tool as a default-constructed json::Value.
  json::Value arguments = call->arguments ? std::move(*call->arguments) : json::Value();
  auto value = co_await tool->call(std::move(arguments));
  if (value) co_return CallToolResult::from_value(std::move(*value)).to_json();

  ToolError& error = value.error();
  // Only invalid arguments become a JSON-RPC error, prefixed with the tool name. Every other tool
  // failure is logged and returned as a success response whose CallToolResult carries the failure
  // message.
  if (error.kind == ToolError::Kind::kInvalidArguments) {
    co_return std::unexpected(
        JsonRpcError{ErrorCode::kInvalidParams, call->name + ": " + error.message});
  }
  ZARN_LOG(kWarn, kTarget, "tool execution failed", log::display("tool", call->name),
           log::display("error", log::clipped(error.message)));
  co_return CallToolResult::from_failure(std::move(error.message)).to_json();
}

}  // namespace zarn::mcp
