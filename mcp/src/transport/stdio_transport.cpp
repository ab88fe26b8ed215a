#include "transport/stdio_transport.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "io/fd_io.hpp"
#include "io/memory.hpp"
#include "io/write_queue.hpp"
#include "transport/inbound_frame.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp::server";
// A line buffer grown beyond this by a long line gives its memory back before the next line.
constexpr std::size_t kLongLine = std::size_t{1} << 20;

// Queues one response as a line; a failed writer drops it silently. With no further request at
// hand, the reply is written at once when it can be, as a client waiting for it wants.
void queue_response(WriteQueue& output, const JsonRpcResponse& response, bool more_at_hand) {
  std::string frame;
  write_response(response, frame);
  frame.push_back('\n');
  if (more_at_hand) {
    (void)output.push(std::move(frame));
  } else {
    (void)output.write_or_push(std::move(frame));
  }
}

// Fills the reply slot of a server-to-client request: the result when there is one, else the
// error, else an error of our own.
void deliver_reply(ReplySlot& slot, IncomingResponse response) {
  if (response.result) {
    slot(PeerReply(std::move(*response.result)));
  } else if (response.error) {
    slot(PeerReply(std::unexpected(std::move(*response.error))));
  } else {
    slot(PeerReply(std::unexpected(
        IncomingError{static_cast<std::int32_t>(ErrorCode::kInvalidRequest), "empty response"})));
  }
}

void trim_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// Reads, classifies and answers lines until end of input or a read failure; requests are
// handled one at a time, in input order.
boost::asio::awaitable<std::expected<void, TransportError>> read_loop(
    std::shared_ptr<McpServer> server, std::shared_ptr<WriteQueue> output,
    std::shared_ptr<ClientPeer> peer, LineReader input) {
  std::string line;
  for (;;) {
    // A client that does not read its replies stops being read until the writer catches up.
    co_await output->wait_for_room();
    // The buffer keeps its capacity from line to line, except after a line far beyond the usual
    // size, whose memory it would otherwise hold for good.
    if (line.capacity() > kLongLine) {
      std::string().swap(line);
    } else {
      line.clear();
    }
    auto read = co_await input.read_line(line);
    if (!read) {
      co_return std::unexpected(TransportError(TransportError::Io{std::move(read.error())}));
    }
    if (*read == 0) {
      // Whatever the client read before its input ended was logged as written first.
      co_await output->wait_for_idle();
      ZARN_LOG(kInfo, kTarget, "MCP transport peer closed");
      co_return std::expected<void, TransportError>();
    }
    trim_line_end(line);
    if (line.empty()) continue;

    InboundFrame frame = classify_frame(line);
    if (auto* request = std::get_if<JsonRpcRequest>(&frame)) {
      auto response = co_await server->handle_request(std::move(*request));
      if (response) queue_response(*output, *response, input.has_buffered_input());
    } else if (auto* response = std::get_if<IncomingResponse>(&frame)) {
      std::string id = id_text(response->id);
      if (auto slot = peer->take_pending(id)) {
        if (*slot) deliver_reply(*slot, std::move(*response));
      } else {
        ZARN_LOG(kWarn, kTarget, "response with no matching pending sampling request",
                 log::display("sampling.id", log::clipped(id)));
      }
    } else {
      auto& invalid = std::get<InvalidFrame>(frame);
      ZARN_LOG(kWarn, kTarget, "inbound frame could not be classified",
               log::display("message", log::clipped(invalid.message)));
      queue_response(*output, parse_error_response(std::move(invalid.message)),
                     input.has_buffered_input());
    }
  }
}

// serve_stdio after its start event.
boost::asio::awaitable<std::expected<void, TransportError>> run_bidirectional(
    std::shared_ptr<McpServer> server, LineReader input, int output_fd, BlockingPool& pool,
    std::size_t max_queued_bytes) {
  ZARN_LOG(kInfo, kTarget, "MCP bidirectional transport ready");

  WriteQueue::Options writing;
  writing.room = max_queued_bytes;
  // One event per frame, each with its own time; the events of one write go out together.
  writing.on_written = [](std::size_t frames) {
    ZARN_LOG_REPEATED(frames, kDebug, kTarget, "MCP frame written");
  };
  writing.on_failed = [] {
    ZARN_LOG(kWarn, kTarget, "MCP transport write failed; closing writer");
  };
  auto output = std::make_shared<WriteQueue>(output_fd, pool, std::move(writing));
  auto peer = std::make_shared<ClientPeer>(output);
  server->set_current_sampling(peer);

  auto result = co_await read_loop(server, output, peer, std::move(input));

  server->clear_current_sampling(peer.get());
  peer->close_pending();
  peer.reset();
  // The writer writes what is still queued before it ends, so that every reply gets out when
  // input ends right after the requests.
  co_await output->close();
  co_return result;
}

}  // namespace

boost::asio::awaitable<std::expected<void, TransportError>> serve_stdio(
    std::shared_ptr<McpServer> server, StdioOptions options) {
  ZARN_LOG(kInfo, kTarget, "starting MCP stdio transport", log::display("server", server->name()),
           log::display("version", server->version()));
  BlockingPool& pool = options.pool != nullptr ? *options.pool : BlockingPool::process_pool();
  // Memory that a burst of requests freed goes back once the client pauses.
  co_return co_await run_bidirectional(std::move(server),
                                       LineReader(options.input_fd, release_idle_memory),
                                       options.output_fd, pool, options.max_queued_bytes);
}

}  // namespace zarn::mcp
