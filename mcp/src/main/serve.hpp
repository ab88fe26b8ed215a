#pragma once
// `serve`: the standalone MCP server. Opens and migrates the database, builds the shared state
// (repositories, session state, tool registry, server object) and runs the chosen transport
// until it ends. Runs in the main routine's task.

#include <expected>

#include <boost/asio/awaitable.hpp>

#include "io/workers.hpp"
#include "main/app_error.hpp"
#include "main/cli.hpp"

namespace zarn::mcp {

// Succeeds when the stdio transport reaches the end of its input. Fails without an
// application-data directory (and no --db-path), with "connect database at {path}" when the
// database cannot be opened or migrated, with a report of one line when HTTP cannot be served
// for want of descriptors (before anything listens), or with the transport's error unchanged.
[[nodiscard]] boost::asio::awaitable<std::expected<void, AppError>> serve(ServeArgs args,
                                                                          Workers workers);

}  // namespace zarn::mcp
