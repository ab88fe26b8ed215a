#pragma once
// The MCP server object: name, version and tool registry, fixed after start-up, and the slot
// of the current stdio peer. The request handler and the stdio transport are static members
// that take the shared server, so a request keeps the server alive until it is answered.
// handle_request takes no lock and may run for several requests at once.

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "server/blocking_pool.hpp"
#include "server/client_peer.hpp"
#include "server/messages.hpp"
#include "server/stdio_streams.hpp"
#include "server/tool.hpp"
#include "server/transport_error.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// Where the stdio transport reads and writes. Tests drive it over pipes.
struct StdioOptions {
  int input_fd = 0;
  int output_fd = 1;
  // Runs the blocking reads and writes; nullptr means BlockingPool::process_pool(). Must
  // outlive the transport.
  BlockingPool* pool = nullptr;
};

class McpServer {
 public:
  McpServer(std::string name, std::string version, ToolRegistry tools);

  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& version() const { return version_; }
  [[nodiscard]] const ToolRegistry& tools() const { return tools_; }

  [[nodiscard]] std::shared_ptr<ClientPeer> current_sampling() const;
  // Stores `peer`, releasing the one stored before.
  void set_current_sampling(std::shared_ptr<ClientPeer> peer);
  // Empties the slot when it holds `peer`; another peer is left in place.
  void clear_current_sampling(const ClientPeer* peer);

  // Answers one request; nullopt for a request without id (or with a null id), which is still
  // carried out in full. Never fails: every problem becomes an error response.
  [[nodiscard]] static boost::asio::awaitable<std::optional<JsonRpcResponse>> handle_request(
      std::shared_ptr<McpServer> server, JsonRpcRequest request);

  // The `initialize` result, or -32602 for missing or malformed params.
  [[nodiscard]] static std::expected<json::Value, JsonRpcError> handle_initialize(
      const McpServer& server, const std::optional<json::Value>& params);
  // {"tools":[{name, description, inputSchema}...]} in name order.
  [[nodiscard]] static std::expected<json::Value, JsonRpcError> handle_tools_list(
      const McpServer& server);
  // Looks the named tool up and awaits its call; its value or failure becomes a CallToolResult.
  [[nodiscard]] static boost::asio::awaitable<std::expected<json::Value, JsonRpcError>>
  handle_tools_call(std::shared_ptr<McpServer> server, std::optional<json::Value> params);

  // Serves MCP over standard input and output, one JSON-RPC message per line, until end of
  // input (success) or a read failure (TransportError::Io). The frame writer runs on
  // `writer_executor`; it writes every queued frame before this returns.
  [[nodiscard]] static boost::asio::awaitable<std::expected<void, TransportError>> serve_stdio(
      std::shared_ptr<McpServer> server, boost::asio::any_io_executor writer_executor,
      StdioOptions options = {});
  // serve_stdio after its start event.
  [[nodiscard]] static boost::asio::awaitable<std::expected<void, TransportError>>
  run_bidirectional(std::shared_ptr<McpServer> server, LineReader input, FdWriter output,
                    boost::asio::any_io_executor writer_executor);
  // Reads, classifies and answers lines until end of input or a read failure; requests are
  // handled one at a time, in input order.
  [[nodiscard]] static boost::asio::awaitable<std::expected<void, TransportError>> read_loop(
      std::shared_ptr<McpServer> server, FrameSender sender, std::shared_ptr<ClientPeer> peer,
      LineReader input);

 private:
  std::string name_;
  std::string version_;
  ToolRegistry tools_;

  mutable std::mutex current_sampling_mutex_;
  std::shared_ptr<ClientPeer> current_sampling_;  // guarded by current_sampling_mutex_
};

// Writes each frame and a line feed to `output` until the channel is closed and empty, or a
// write fails (then the receiver is released and later sends fail).
[[nodiscard]] boost::asio::awaitable<void> frame_writer_task(FrameReceiver frames, FdWriter output);

}  // namespace zarn::mcp
