#include "transport/http_connection.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "io/use_tuple.hpp"
#include "transport/http_date.hpp"
#include "transport/http_handler.hpp"
#include "transport/http_request_parser.hpp"

namespace zarn::mcp {

namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

// RFC 9113, section 3.4.
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::size_t kReadChunk = 4096;
// After the last response, that much more of the client's data is read and dropped before the
// connection closes, so that closing with unread data (which resets the connection) does not
// destroy the response on its way. A client still sending after that is cut off.
constexpr std::size_t kDrainLimit = 4 * kMaxBodyBytes;

enum class Opening { kHttp1, kHttp2, kClosed };

std::string_view buffered_text(const boost::beast::flat_buffer& buffer) {
  auto data = buffer.data();
  return std::string_view(static_cast<const char*>(data.data()), data.size());
}

// Reads until the bytes received either depart from the HTTP/2 preface or hold all of it; what
// was read stays in `buffer` for the HTTP/1 parser.
boost::asio::awaitable<Opening> read_opening(tcp::socket& socket,
                                             boost::beast::flat_buffer& buffer) {
  for (;;) {
    std::string_view seen = buffered_text(buffer);
    std::size_t n = std::min(seen.size(), kHttp2Preface.size());
    if (seen.substr(0, n) != kHttp2Preface.substr(0, n)) co_return Opening::kHttp1;
    if (n == kHttp2Preface.size()) co_return Opening::kHttp2;
    auto [ec, read] = co_await socket.async_read_some(buffer.prepare(kReadChunk), kUseTuple);
    if (ec) co_return Opening::kClosed;
    buffer.commit(read);
  }
}

// Errors of the HTTP parser itself, as opposed to those of the connection under it.
bool is_http_error(const boost::system::error_code& ec) {
  return ec.category() == make_error_code(http::error::end_of_stream).category();
}

boost::asio::awaitable<bool> write_reply(tcp::socket& socket, HttpReply reply, unsigned version,
                                         bool keep_alive) {
  http::response<http::string_body> response(static_cast<http::status>(reply.status), version);
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  if (!reply.allow.empty()) response.set(http::field::allow, reply.allow);
  response.set(http::field::date, format_http_date(std::chrono::system_clock::now()));
  response.body() = std::move(reply.body);
  response.content_length(response.body().size());
  response.keep_alive(keep_alive);
  auto [ec, written] = co_await http::async_write(socket, response, kUseTuple);
  co_return !ec;
}

// Ends the connection after its last response: no more data is sent, and what the client
// still sends is read and dropped (up to kDrainLimit) until it closes its side.
boost::asio::awaitable<void> close_gracefully(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, kReadChunk> sink;
  std::size_t drained = 0;
  while (drained < kDrainLimit) {
    auto [ec, read] = co_await socket.async_read_some(boost::asio::buffer(sink), kUseTuple);
    if (ec) break;
    drained += read;
  }
  socket.close(ignored);
}

// The outcome of one request: the reply, and whether the request was read to its end, so
// that the next request can follow on the same connection.
struct Exchange {
  HttpReply reply;
  bool request_consumed = false;
};

// Reads and drops the body of a request that is refused on its head, so that the connection
// can carry the next request. False when the body cannot be skipped: declared longer than the
// limit, held back by a client that waits for 100 Continue, or longer or broken as it comes.
boost::asio::awaitable<bool> skip_body(tcp::socket& socket, boost::beast::flat_buffer& buffer,
                                       RequestParser& parser) {
  if (parser.is_done()) co_return true;
  auto declared_length = parser.content_length();
  if (declared_length && *declared_length > kMaxBodyBytes) co_return false;
  if (parser.head().expects_continue) co_return false;
  parser.discard_body();
  parser.body_limit(kMaxBodyBytes);
  auto [ec, read] = co_await http::async_read(socket, buffer, parser, kUseTuple);
  co_return !ec;
}

// Parses what the read buffer holds and what the socket holds already, without waiting for
// more: stops once the request is read to its end or the socket has nothing more for now. The
// error of the parser or the connection, if any. Runs without suspending, so the bytes it reads
// before they are charged never outlast it.
boost::system::error_code parse_what_has_arrived(tcp::socket& socket,
                                                 boost::beast::flat_buffer& buffer,
                                                 RequestParser& parser) {
  boost::system::error_code ec;
  // A small body mostly comes with its head: what the read buffer holds is parsed first, and
  // the socket is asked only for what is still missing.
  while (buffer.size() > 0 && !parser.is_done()) {
    const std::size_t used = parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (ec == http::error::need_more || (!ec && used == 0)) {
      ec.clear();
      break;
    }
    if (ec) return ec;
  }
  if (parser.is_done()) return ec;
  // Reads return at once: would_block says the socket holds nothing more.
  if (!socket.non_blocking()) socket.non_blocking(true, ec);
  if (ec) return ec;
  // The body grows once to take what has arrived, rather than doubling its way there.
  const std::size_t waiting = socket.available(ec);
  if (ec) return ec;
  parser.make_room_for(buffer.size() + waiting);
  // Each read takes as much as the connection's buffer may ever hold, through a buffer of that
  // size made for this call alone: the connection's own stays as small as its reads make it.
  boost::beast::flat_buffer wide(kMaxReadBufferBytes);
  wide.reserve(kMaxReadBufferBytes);
  wide.commit(boost::asio::buffer_copy(wide.prepare(buffer.size()), buffer.data()));
  buffer.clear();
  while (!ec && !parser.is_done()) http::read_some(socket, wide, parser, ec);
  if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) ec.clear();
  // What the parser has not taken yet: the start of a chunk's line, or of the next request.
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(wide.size()), wide.data()));
  return ec;
}

// The refusal for a body that could not be read: too long, or the connection's error.
Exchange body_failed(const boost::system::error_code& ec) {
  if (ec == http::error::body_limit) return Exchange{body_too_large_reply(), false};
  return Exchange{body_read_failed_reply(ec.message()), false};
}

// Waits until the socket has bytes to read (or has failed), up to `deadline`. False when the
// time ran out first.
boost::asio::awaitable<bool> wait_readable(tcp::socket& socket,
                                           std::chrono::steady_clock::time_point deadline) {
  using boost::asio::experimental::awaitable_operators::operator||;
  boost::asio::steady_timer timer(socket.get_executor(), deadline);
  auto first = co_await (socket.async_wait(tcp::socket::wait_read, kUseTuple) ||
                         timer.async_wait(kUseTuple));
  co_return first.index() == 0;
}

// Reads the body of a POST to /mcp with a JSON content type, up to the size limit. A body is
// judged on all of it that has arrived: what the socket holds is read before the body is
// charged to the budget, and one that has arrived whole is taken whatever the budget. One still
// arriving is charged for the bytes received. Once they outrun the budget, it may wait up to
// `settle_time` for the rest, on the budget's grace, since a client's one write may not have
// been copied whole yet; failing that it is answered 503 once the rest of it has been read and
// dropped, so that the connection can carry the next request. The body, or the refusal to send
// (with whether the request was read to its end).
boost::asio::awaitable<std::expected<std::string, Exchange>> read_mcp_body(
    tcp::socket& socket, boost::beast::flat_buffer& buffer, RequestParser& parser,
    BodyBudget::Charge& charge, std::chrono::milliseconds settle_time) {
  auto declared_length = parser.content_length();
  if (declared_length && *declared_length > kMaxBodyBytes) {
    co_return std::unexpected(Exchange{body_too_large_reply(), false});
  }
  if (parser.is_done()) co_return parser.take_body();

  if (parser.head().expects_continue) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, written] = co_await boost::asio::async_write(
        socket, boost::asio::buffer(kContinue.data(), kContinue.size()), kUseTuple);
    if (ec) co_return std::unexpected(Exchange{body_read_failed_reply(ec.message()), false});
  }
  // Counts the bytes of a chunked body as they arrive; a declared length was checked above.
  parser.body_limit(kMaxBodyBytes);
  std::optional<std::chrono::steady_clock::time_point> settle_deadline;
  for (;;) {
    if (auto ec = parse_what_has_arrived(socket, buffer, parser)) {
      co_return std::unexpected(body_failed(ec));
    }
    if (parser.is_done()) {
      charge.hold_anyway(parser.body_size());
      co_return parser.take_body();
    }
    if (charge.hold(parser.body_size())) {
      auto [ec, read] = co_await http::async_read_some(socket, buffer, parser, kUseTuple);
      if (ec) co_return std::unexpected(body_failed(ec));
      continue;
    }
    // Over the budget: the rest may be on its way, and is waited for on the grace.
    if (!settle_deadline) settle_deadline = std::chrono::steady_clock::now() + settle_time;
    if (!charge.hold_in_grace(parser.body_size())) break;
    if (!co_await wait_readable(socket, *settle_deadline) ||
        std::chrono::steady_clock::now() > *settle_deadline) {
      break;
    }
  }
  parser.discard_body();
  (void)charge.hold(0);
  auto [ec, read] = co_await http::async_read(socket, buffer, parser, kUseTuple);
  co_return std::unexpected(Exchange{server_busy_reply(), !ec});
}

// Takes the connection out of the table when it ends, whichever way.
struct Registration {
  std::shared_ptr<ConnectionTable> table;
  std::shared_ptr<ConnectionTable::Entry> entry;
  ~Registration() { table->remove(*entry); }
};

}  // namespace

boost::asio::awaitable<void> serve_http_connection(std::shared_ptr<McpServer> server,
                                                   tcp::socket socket,
                                                   HttpConnectionContext context) {
  ConnectionTable& table = *context.connections;
  ConnectionTable::Entry& entry = *context.entry;
  entry.socket = &socket;
  const Registration registration{context.connections, context.entry};
  // Bounded, so that no head, chunk-size line or trailer can make the connection hold more.
  boost::beast::flat_buffer buffer(kMaxReadBufferBytes);

  for (bool first = true;; first = false) {
    // Between requests the client may take as long as it likes; a request that has begun must
    // arrive within the request timeout (the table's sweep closes it otherwise).
    if (buffer.size() == 0) {
      auto [ec, read] = co_await socket.async_read_some(buffer.prepare(kReadChunk), kUseTuple);
      if (ec) co_return;
      buffer.commit(read);
    }
    table.request_begins(entry);
    if (first && co_await read_opening(socket, buffer) != Opening::kHttp1) co_return;

    RequestParser parser;
    auto [ec, read] = co_await http::async_read_header(socket, buffer, parser, kUseTuple);
    if (ec) {
      // A clean close between requests, a head cut short or a broken connection end the
      // connection quietly; a head that is not HTTP/1 or passes a limit is refused.
      if (is_http_error(ec) && ec != http::error::end_of_stream &&
          ec != http::error::partial_message) {
        if (co_await write_reply(socket, bad_request_reply(), 11, false)) {
          co_await close_gracefully(socket);
        }
      }
      co_return;
    }

    const RequestHead& head = parser.head();
    const unsigned version = head.version;
    if (version != 10 && version != 11) {
      if (co_await write_reply(socket, bad_request_reply(), 11, false)) {
        co_await close_gracefully(socket);
      }
      co_return;
    }
    const bool client_keeps_alive = parser.keep_alive();

    Exchange exchange;
    if (std::optional<HttpReply> refusal = screen_request(head, context.origins)) {
      const bool skipped = co_await skip_body(socket, buffer, parser);
      exchange = Exchange{std::move(*refusal), skipped};
    } else {
      BodyBudget::Charge charge(context.bodies);
      auto body = co_await read_mcp_body(socket, buffer, parser, charge, context.body_settle_time);
      if (body) {
        // Read in full: handling it is the server's time, not the client's.
        table.request_arrived(entry);
        // g++ 12 mishandles co_await inside a braced initialiser, hence the named result.
        HttpReply reply = co_await handle_mcp_body(server, std::move(*body));
        exchange = Exchange{std::move(reply), true};
      } else {
        exchange = std::move(body.error());
      }
    }

    // The reply must be taken within the request timeout too: a client that stops reading is
    // cut off when the time is up, and so is one that neither reads nor closes at the end.
    table.request_begins(entry);
    const bool keep_alive = client_keeps_alive && exchange.request_consumed;
    if (!co_await write_reply(socket, std::move(exchange.reply), version, keep_alive)) co_return;
    if (!keep_alive) {
      co_await close_gracefully(socket);
      co_return;
    }
    table.request_done(entry);
  }
}

}  // namespace zarn::mcp
