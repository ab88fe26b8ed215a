#pragma once
// The MCP server object: name, version and tool registry, fixed after start-up, the request
// handler, and the slot of the current stdio peer. handle_request takes no lock and may run for
// several requests at once; whoever awaits it keeps the server alive until it is answered.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "server/client_peer.hpp"
#include "server/messages.hpp"
#include "server/tool.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

class McpServer {
 public:
  McpServer(std::string name, std::string version, ToolRegistry tools);

  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& version() const { return version_; }
  [[nodiscard]] const ToolRegistry& tools() const { return tools_; }

  // Stores `peer`, releasing the one stored before.
  void set_current_sampling(std::shared_ptr<ClientPeer> peer);
  // Empties the slot when it holds `peer`; another peer is left in place.
  void clear_current_sampling(const ClientPeer* peer);

  // Answers one request; nullopt for a request without id (or with a null id), which is still
  // carried out in full. Never fails: every problem becomes an error response. The server must
  // outlive the returned operation.
  [[nodiscard]] boost::asio::awaitable<std::optional<JsonRpcResponse>> handle_request(
      JsonRpcRequest request) const;

 private:
  // Lets the tests see the slot, which nothing in the program reads.
  friend struct McpServerProbe;

  [[nodiscard]] std::shared_ptr<ClientPeer> current_sampling() const;

  // {"tools":[{name, description, inputSchema}...]} in name order.
  [[nodiscard]] json::Value tools_list() const;
  // Looks the named tool up and awaits its call; its value or failure becomes a CallToolResult.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, JsonRpcError>> handle_tools_call(
      std::optional<json::Value> params) const;

  std::string name_;
  std::string version_;
  ToolRegistry tools_;
  json::Written tools_list_;  // tools_list(), written once

  mutable std::mutex current_sampling_mutex_;
  std::shared_ptr<ClientPeer> current_sampling_;  // guarded by current_sampling_mutex_
};

}  // namespace zarn::mcp
