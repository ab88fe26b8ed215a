#pragma once
// `serve`: the standalone MCP server. Opens and migrates the database, builds the shared state
// (repositories, session state, tool registry, server object) and runs the chosen transport
// until it ends. Runs in the main routine's task.

#include <expected>
#include <functional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "main/app_error.hpp"
#include "main/cli.hpp"

namespace zarn::mcp {

// The runtime's workers, where spawned work (the HTTP connections) runs.
struct Workers {
  // Makes the workers ready to serve (their threads and event loops), once; the error says why
  // none can.
  std::function<std::expected<void, std::string>()> start;
  // Each call an executor of a serving worker, in turn; called only once `start` succeeded.
  std::function<boost::asio::any_io_executor()> next;
};

// Succeeds when the stdio transport reaches the end of its input. Fails without an
// application-data directory (and no --db-path), with "connect database at {path}" when the
// database cannot be opened or migrated, with a report of one line when HTTP cannot be served
// for want of descriptors (before anything listens), or with the transport's error unchanged.
[[nodiscard]] boost::asio::awaitable<std::expected<void, AppError>> serve(ServeArgs args,
                                                                          Workers workers);

}  // namespace zarn::mcp
