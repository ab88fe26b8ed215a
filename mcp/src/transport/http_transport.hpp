#pragma once
// The HTTP transport of `serve --http`: one JSON-RPC message per POST to /mcp, every
// connection served by a task of its own on the workers' executor, all of them sharing the one
// server object. The accept loop runs in the calling task and ends only when its listener can no
// longer accept.

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "io/workers.hpp"
#include "server/mcp_server.hpp"
#include "transport/spare_descriptor.hpp"
#include "transport/transport_error.hpp"

namespace zarn::mcp {

struct HttpOptions {
  // How long the accept loop waits after a failed accept other than a refused, reset or
  // aborted connection, or one it could refuse for want of descriptors, before it accepts again.
  std::chrono::milliseconds accept_retry_delay{1000};
  // A request whose head or body has begun but not been read in full within this time, or whose
  // reply has not been taken by then, closes its connection. Between requests a connection may
  // stay idle for ever.
  std::chrono::milliseconds request_timeout{30'000};
  // Once no request has begun, been answered or ended for this long, the memory that requests
  // freed is given back to the system (within half as long again).
  std::chrono::milliseconds memory_release_delay{1000};
  // Descriptors left for the database and the canvas listing: connections are capped at the
  // process's descriptor limit less these.
  std::size_t descriptor_reserve = 64;
  // The cap on open connections itself, when not 0.
  std::size_t max_connections = 0;
  // Bytes of request bodies held at once by all connections together; a body beyond it is
  // answered 503, unless it has arrived whole.
  std::size_t body_budget = std::size_t{256} << 20;
  // When the budget is spent, a body still arriving may wait this long for the rest of it (a
  // client's one write still on its way) on a grace of `body_grace` bytes beyond the budget,
  // shared by all such bodies; then it is taken if whole, else answered 503.
  std::chrono::milliseconds body_settle_time{1000};
  std::size_t body_grace = std::size_t{16} << 20;
};

// Descriptors that serving HTTP needs beyond those open when it starts, its spare descriptor
// and its event loops among them: the listener, two connections (a client's next one may come
// before its last one is closed), and for their requests a database connection (the file, its
// journal and its shared memory) and a directory listing.
inline constexpr std::size_t kHttpServingDescriptors = 1 + 2 + 3 + 1;

// A listening socket and the address it is bound to (with the port the system chose for 0).
struct HttpListener {
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::ip::tcp::endpoint local;
};

// Opens a close-on-exec, non-blocking TCP listener on `executor` with SO_REUSEADDR, binds it to
// `endpoint` and listens with a backlog of 128. Fails with HttpBind carrying `addr_text` (the
// address as the user gave it) when any of that fails, or with Io when the bound address cannot
// be read back. Logs "MCP HTTP transport bound" on success.
[[nodiscard]] std::expected<HttpListener, TransportError> bind_http_listener(
    const boost::asio::any_io_executor& executor, const boost::asio::ip::tcp::endpoint& endpoint,
    const std::string& addr_text);

// Accepts connections on `acceptor` for ever, each served where `workers.next()` says; once
// connections are idle, the memory their requests freed is given back, on each worker thread
// the part that only that thread can give back (see `memory_release_delay`). Accept failures are
// retried and not logged, except a want of descriptors: then the waiting connection is accepted
// with the descriptor `spare` let go for it, closed at once and logged as a WARN; an exception
// escaping a connection is logged as a WARN and ends that connection alone. Requests naming a
// foreign host are refused (see OriginCheck). Returns only when the listener itself can no longer
// accept (closed, not listening, not a socket): HttpServe with that error.
[[nodiscard]] boost::asio::awaitable<TransportError> serve_http_router(
    std::shared_ptr<McpServer> server, boost::asio::ip::tcp::acceptor acceptor, Workers workers,
    HttpOptions options = {}, SpareDescriptor spare = SpareDescriptor());

// Binds the listener on the calling task's executor, logs "zarn-mcp listening over HTTP" with
// the bound address, then serves as serve_http_router does. Returns only on failure: HttpBind or
// Io when the listener cannot be set up, else what serve_http_router returns.
// `addr_text` is the text form of `endpoint` as given with --http, used in HttpBind.
[[nodiscard]] boost::asio::awaitable<TransportError> serve_http(
    std::shared_ptr<McpServer> server, boost::asio::ip::tcp::endpoint endpoint,
    std::string addr_text, Workers workers, SpareDescriptor spare, HttpOptions options = {});

}  // namespace zarn::mcp
