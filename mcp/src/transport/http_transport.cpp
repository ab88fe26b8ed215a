#include "transport/http_transport.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "io/exception_text.hpp"
#include "io/memory.hpp"
#include "io/use_tuple.hpp"
#include "transport/http_connection.hpp"
#include "transport/socket_address.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

using boost::asio::ip::tcp;

constexpr std::string_view kHttpTarget = "zarn_mcp::transport::http";
constexpr std::string_view kMainTarget = "zarn_mcp";
constexpr int kListenBacklog = 128;
// The bound address in the text form of the command line's addresses.
std::string endpoint_text(const tcp::endpoint& endpoint) {
  return SocketAddress{endpoint.address(), endpoint.port()}.to_string();
}

// The completion of a task spawned on its own: an exception that escapes the task ends it
// alone, with a WARN naming `what` (a literal) and the exception.
auto log_escaped_exception(std::string_view what) {
  return [what](std::exception_ptr error) {
    if (error) ZARN_LOG(kWarn, kHttpTarget, what, log::display("error", exception_text(error)));
  };
}

// A refused, reset or aborted connection concerns that client alone; the next one may be
// accepted at once.
bool retry_at_once(const boost::system::error_code& ec) {
  return ec == boost::asio::error::connection_refused ||
         ec == boost::asio::error::connection_reset || ec == boost::asio::error::connection_aborted;
}

// The listener itself cannot accept (it is closed, not listening or not a socket): no retry can
// mend that, and a loop retrying it would serve nothing for as long as the process lives.
bool listener_unusable(const boost::system::error_code& ec) {
  return ec == boost::asio::error::bad_descriptor || ec == boost::asio::error::invalid_argument ||
         ec == boost::asio::error::not_socket || ec == boost::asio::error::operation_not_supported;
}

// Accepting failed for want of descriptors, in the process or in the system.
bool out_of_descriptors(const boost::system::error_code& ec) {
  return ec == boost::asio::error::no_descriptors ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

// Closes, every so often, the connections whose request has taken longer than `timeout` to
// arrive; a request is cut off between `timeout` and a quarter more after it began. Runs as
// long as the accept loop's context.
boost::asio::awaitable<void> sweep_overdue_requests(std::shared_ptr<ConnectionTable> connections,
                                                    std::chrono::milliseconds timeout) {
  const auto every = std::max(std::chrono::milliseconds(1), timeout / 4);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (;;) {
    timer.expires_after(every);
    auto [ec] = co_await timer.async_wait(kUseTuple);
    if (ec) co_return;
    connections->close_overdue(ConnectionTable::Clock::now() - timeout);
  }
}

// Gives the memory that requests freed back to the system once no request has begun, been
// answered or ended for `delay`, once per such pause; a connection that stays open after its
// reply (a client slow to close, say) does not hold it back. Runs as long as the accept loop's
// context. A request's tree of many small blocks is freed into the heap of the worker that read
// it, where it would stay otherwise: at the top of the heap, which that worker gives back, or
// spread through it.
boost::asio::awaitable<void> release_memory_when_idle(
    std::shared_ptr<const ConnectionTable> connections, std::chrono::milliseconds delay,
    std::function<std::vector<boost::asio::any_io_executor>()> workers) {
  const auto every = std::max(std::chrono::milliseconds(1), delay / 2);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  ConnectionTable::Clock::time_point released{};
  for (;;) {
    timer.expires_after(every);
    auto [ec] = co_await timer.async_wait(kUseTuple);
    if (ec) co_return;
    const auto last = connections->last_activity();
    if (last <= released || ConnectionTable::Clock::now() - last < delay) continue;
    released = last;
    // Each worker gives back the top of its heap; the rest, a tenth of a second or more for a
    // large heap, is left to a pool thread. The accept loop waits for neither.
    release_thread_heaps(workers());
  }
}

}  // namespace

std::expected<HttpListener, TransportError> bind_http_listener(
    const boost::asio::any_io_executor& executor, const tcp::endpoint& endpoint,
    const std::string& addr_text) {
  auto bind_failed = [&](const boost::system::error_code& ec) {
    return std::unexpected(
        TransportError(TransportError::HttpBind{addr_text, IoError::from_error_code(ec)}));
  };
  const tcp protocol = endpoint.protocol();
  // Made here rather than by the acceptor so that it is close-on-exec from the start.
  const int fd =
      ::socket(protocol.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    return bind_failed(boost::system::error_code(errno, boost::system::system_category()));
  }
  std::optional<tcp::acceptor> made;
  try {
    made.emplace(executor);  // makes the context's event loop, if it has none yet
  } catch (const boost::system::system_error& e) {
    ::close(fd);
    return bind_failed(e.code());
  }
  tcp::acceptor& acceptor = *made;
  boost::system::error_code ec;
  acceptor.assign(protocol, fd, ec);  // registers it with the I/O driver
  if (ec) {
    ::close(fd);
    return bind_failed(ec);
  }
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kListenBacklog, ec);
  if (ec) return bind_failed(ec);  // the acceptor closes the socket

  tcp::endpoint local = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(TransportError(TransportError::Io{IoError::from_error_code(ec)}));
  ZARN_LOG(kInfo, kHttpTarget, "MCP HTTP transport bound",
           log::display("addr", endpoint_text(local)));
  return HttpListener{std::move(acceptor), local};
}

boost::asio::awaitable<TransportError> serve_http_router(std::shared_ptr<McpServer> server,
                                                         tcp::acceptor acceptor, Workers workers,
                                                         HttpOptions options,
                                                         SpareDescriptor spare) {
  boost::asio::steady_timer retry_timer(co_await boost::asio::this_coro::executor);
  // The listener's address decides whether Host is checked; should it be unreadable, the check
  // takes the strict side of a loopback listener.
  boost::system::error_code local_error;
  tcp::endpoint local = acceptor.local_endpoint(local_error);
  if (local_error) local = tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0);
  const OriginCheck origins(local);
  auto connections = std::make_shared<ConnectionTable>(
      options.max_connections != 0
          ? options.max_connections
          : ConnectionTable::cap_from_descriptor_limit(options.descriptor_reserve));
  auto bodies = std::make_shared<BodyBudget>(options.body_budget, options.body_grace);
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor,
                        sweep_overdue_requests(connections, options.request_timeout),
                        log_escaped_exception("MCP HTTP request sweeper ended by an exception"));
  boost::asio::co_spawn(
      co_await boost::asio::this_coro::executor,
      release_memory_when_idle(connections, options.memory_release_delay, workers.each),
      log_escaped_exception("MCP HTTP memory release ended by an exception"));
  for (;;) {
    // The connection's socket lives on one thread, where its task runs and where an eviction or
    // a sweep may close it.
    auto [ec, socket] = co_await acceptor.async_accept(workers.next(), kUseTuple);
    if (ec) {
      if (listener_unusable(ec)) {
        co_return TransportError(TransportError::HttpServe{IoError::from_error_code(ec)});
      }
      if (out_of_descriptors(ec) && spare.refuse_one(acceptor)) {
        ZARN_LOG(kWarn, kHttpTarget, "MCP HTTP connection refused",
                 log::display("error", ec.message()));
        continue;
      }
      if (!retry_at_once(ec)) {
        retry_timer.expires_after(options.accept_retry_delay);
        (void)co_await retry_timer.async_wait(kUseTuple);
      }
      continue;
    }
    auto entry = connections->admit(socket.get_executor());
    if (!entry) continue;  // every connection is inside a request: this one is refused
    const auto executor = socket.get_executor();
    HttpConnectionContext context{origins, connections, std::move(entry), bodies,
                                  options.body_settle_time};
    boost::asio::co_spawn(executor,
                          serve_http_connection(server, std::move(socket), std::move(context)),
                          log_escaped_exception("MCP HTTP connection ended by an exception"));
  }
}

boost::asio::awaitable<TransportError> serve_http(std::shared_ptr<McpServer> server,
                                                  tcp::endpoint endpoint, std::string addr_text,
                                                  Workers workers, SpareDescriptor spare,
                                                  HttpOptions options) {
  auto listener =
      bind_http_listener(co_await boost::asio::this_coro::executor, endpoint, addr_text);
  if (!listener) co_return std::move(listener.error());
  ZARN_LOG(kInfo, kMainTarget, "zarn-mcp listening over HTTP",
           log::display("addr", endpoint_text(listener->local)));
  co_return co_await serve_http_router(std::move(server), std::move(listener->acceptor),
                                       std::move(workers), options, std::move(spare));
}

}  // namespace zarn::mcp
