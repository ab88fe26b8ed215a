#pragma once
// One connection of the HTTP transport: HTTP/1.0 and HTTP/1.1 requests read one after another
// and answered in order, the connection kept open as the client allows, refusals included.
// Between requests a client may take as long as it likes; a request that has begun must be
// read in full within the request timeout. Ends, logging nothing, when the client closes the
// connection, the connection fails or times out, a request cannot be framed, or the client
// speaks HTTP/2.

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "server/mcp_server.hpp"
#include "transport/body_budget.hpp"
#include "transport/connection_table.hpp"
#include "transport/origin_check.hpp"

namespace zarn::mcp {

// What a connection shares with the listener that accepted it.
struct HttpConnectionContext {
  OriginCheck origins;
  std::shared_ptr<ConnectionTable> connections;
  std::shared_ptr<ConnectionTable::Entry> entry;  // this connection's, admitted already
  std::shared_ptr<BodyBudget> bodies;
  // How long a body may wait for the rest of it when the budget is spent.
  std::chrono::milliseconds body_settle_time;
};

// `socket` must have the entry's executor, on which the connection runs: one that runs its work on
// one thread at a time (in the program, the single-threaded context of the worker the connection
// was dealt to), so the connection's state needs no lock.
[[nodiscard]] boost::asio::awaitable<void> serve_http_connection(
    std::shared_ptr<McpServer> server, boost::asio::ip::tcp::socket socket,
    HttpConnectionContext context);

}  // namespace zarn::mcp
