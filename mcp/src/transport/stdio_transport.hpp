#pragma once
// The stdio transport of `serve --stdio`: one JSON-RPC message per line in each direction. The
// read loop runs in the caller's task (the main thread) and hands requests to the server one at
// a time, in input order; a single frame writer, spawned on the writer executor, writes the
// replies in the same order.

#include <expected>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking_pool.hpp"
#include "server/mcp_server.hpp"
#include "transport/transport_error.hpp"

namespace zarn::mcp {

// Where the stdio transport reads and writes. Tests drive it over pipes.
struct StdioOptions {
  int input_fd = 0;
  int output_fd = 1;
  // Runs the blocking reads and writes; nullptr means BlockingPool::process_pool(). Must
  // outlive the transport.
  BlockingPool* pool = nullptr;
};

// Serves MCP over standard input and output until end of input (success) or a read failure
// (TransportError::Io; a line that is not valid UTF-8 is one). The frame writer runs on
// `writer_executor`; every queued frame is written before this returns. Publishes the
// transport's peer in the server's `current_sampling` slot while it runs.
[[nodiscard]] boost::asio::awaitable<std::expected<void, TransportError>> serve_stdio(
    std::shared_ptr<McpServer> server, boost::asio::any_io_executor writer_executor,
    StdioOptions options = {});

}  // namespace zarn::mcp
