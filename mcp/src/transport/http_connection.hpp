#pragma once
// One connection of the HTTP transport: HTTP/1.0 and HTTP/1.1 requests read one after another
// and answered in order, the connection kept open as the client allows, refusals included. No
// timeouts: a client may take as long as it likes. Ends, logging nothing, when the client
// closes the connection, the connection fails, a request cannot be framed, or the client
// speaks HTTP/2.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "server/mcp_server.hpp"
#include "transport/origin_check.hpp"

namespace zarn::mcp {

[[nodiscard]] boost::asio::awaitable<void> serve_http_connection(
    std::shared_ptr<McpServer> server, boost::asio::ip::tcp::socket socket, OriginCheck origins);

}  // namespace zarn::mcp
