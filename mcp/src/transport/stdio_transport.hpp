#pragma once
// The stdio transport of `serve --stdio`: one JSON-RPC message per line in each direction. The
// read loop runs in the caller's task (the main thread) and hands requests to the server one at
// a time, in input order; a single frame writer, on a thread of the blocking pool, writes the
// replies in the same order, each batch of queued replies in one write.

#include <cstddef>
#include <expected>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "io/blocking_pool.hpp"
#include "server/mcp_server.hpp"
#include "transport/transport_error.hpp"

namespace zarn::mcp {

// Where the stdio transport reads and writes. Tests drive it over pipes.
struct StdioOptions {
  int input_fd = 0;
  int output_fd = 1;
  // Runs the blocking writes; nullptr means BlockingPool::process_pool(). Must outlive the
  // transport.
  BlockingPool* pool = nullptr;
  // Reply bytes queued for the writer above which standard input is not read until the writer
  // catches up, so that a client that never reads its replies cannot grow the queue for ever.
  std::size_t max_queued_bytes = std::size_t{64} << 20;
};

// Serves MCP over standard input and output until end of input (success) or a read failure
// (TransportError::Io; a line that is not valid UTF-8 is one). Every queued reply is written
// before this returns. Publishes the transport's peer in the server's `current_sampling` slot
// while it runs.
[[nodiscard]] boost::asio::awaitable<std::expected<void, TransportError>> serve_stdio(
    std::shared_ptr<McpServer> server, StdioOptions options = {});

}  // namespace zarn::mcp
