#include "transport/stdio_transport.hpp"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>

#include "async/async_event.hpp"
#include "async/exception_text.hpp"
#include "async/fd_io.hpp"
#include "transport/inbound_frame.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp::server";

// Queues one response; a closed channel (the writer has ended) drops it silently.
void queue_response(const FrameSender& sender, const JsonRpcResponse& response) {
  (void)sender.send(to_compact(response));
}

// Fills the reply slot of a server-to-client request: the result when there is one, else the
// error, else an error of our own.
void deliver_reply(ReplySlot& slot, IncomingResponse response) {
  if (response.result) {
    slot(PeerReply(std::move(*response.result)));
  } else if (response.error) {
    slot(PeerReply(std::unexpected(std::move(*response.error))));
  } else {
    slot(PeerReply(std::unexpected(IncomingError{INVALID_REQUEST, "empty response"})));
  }
}

void trim_line_end(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// Reads, classifies and answers lines until end of input or a read failure; requests are
// handled one at a time, in input order.
boost::asio::awaitable<std::expected<void, TransportError>> read_loop(
    std::shared_ptr<McpServer> server, FrameSender sender, std::shared_ptr<ClientPeer> peer,
    LineReader input) {
  std::string line;
  for (;;) {
    line.clear();
    auto read = co_await input.read_line(line);
    if (!read) {
      co_return std::unexpected(TransportError(TransportError::Io{std::move(read.error())}));
    }
    if (*read == 0) {
      ZARN_LOG(kInfo, kTarget, "MCP transport peer closed");
      co_return std::expected<void, TransportError>();
    }
    trim_line_end(line);
    if (line.empty()) continue;

    InboundFrame frame = classify_frame(line);
    if (auto* request = std::get_if<JsonRpcRequest>(&frame)) {
      auto response = co_await server->handle_request(std::move(*request));
      if (response) queue_response(sender, *response);
    } else if (auto* response = std::get_if<IncomingResponse>(&frame)) {
      std::string id = id_text(response->id);
      if (auto slot = peer->take_pending(id)) {
        if (*slot) deliver_reply(*slot, std::move(*response));
      } else {
        ZARN_LOG(kWarn, kTarget, "response with no matching pending sampling request",
                 log::display("sampling.id", std::move(id)));
      }
    } else {
      auto& invalid = std::get<InvalidFrame>(frame);
      ZARN_LOG(kWarn, kTarget, "inbound frame could not be classified",
               log::display("message", invalid.message));
      queue_response(sender,
                     error_response(json::Value(), PARSE_ERROR, std::move(invalid.message)));
    }
  }
}

// Writes each frame and a line feed to `output` until the channel is closed and empty, or a
// write fails (then the receiver is released and later sends fail).
boost::asio::awaitable<void> frame_writer_task(FrameReceiver frames, FdWriter output) {
  for (;;) {
    std::optional<std::string> frame = co_await frames.receive();
    if (!frame) co_return;
    frame->push_back('\n');
    auto written = co_await output.write(std::move(*frame));
    if (!written) {
      ZARN_LOG(kWarn, kTarget, "MCP transport write failed; closing writer");
      co_return;
    }
    ZARN_LOG(kDebug, kTarget, "MCP frame written");
  }
}

// serve_stdio after its start event.
boost::asio::awaitable<std::expected<void, TransportError>> run_bidirectional(
    std::shared_ptr<McpServer> server, LineReader input, FdWriter output,
    boost::asio::any_io_executor writer_executor) {
  ZARN_LOG(kInfo, kTarget, "MCP bidirectional transport ready");

  auto [sender, receiver] = make_unbounded_channel<std::string>();
  auto peer = std::make_shared<ClientPeer>(sender);
  server->set_current_sampling(peer);

  auto writer_done = std::make_shared<AsyncEvent>();
  boost::asio::co_spawn(writer_executor, frame_writer_task(std::move(receiver), output),
                        [writer_done](std::exception_ptr error) {
                          if (error) {
                            ZARN_LOG(kError, kTarget, "MCP frame writer ended by an exception",
                                     log::display("error", exception_text(error)));
                          }
                          writer_done->set();
                        });

  // The loop takes the reader and this transport's own sending handle, and releases both when
  // it ends; the channel stays open while the peer holds its handle.
  auto result = co_await read_loop(server, std::move(sender), peer, std::move(input));

  server->clear_current_sampling(peer.get());
  peer->close_pending();
  // Releasing the peer drops the last sending handle: the writer writes what is still queued,
  // sees the channel closed and ends. Awaiting it (rather than cancelling it) gets every reply
  // out when input ends right after the requests.
  peer.reset();
  co_await writer_done->wait();
  co_return result;
}

}  // namespace

boost::asio::awaitable<std::expected<void, TransportError>> serve_stdio(
    std::shared_ptr<McpServer> server, boost::asio::any_io_executor writer_executor,
    StdioOptions options) {
  ZARN_LOG(kInfo, kTarget, "starting MCP stdio transport", log::display("server", server->name()),
           log::display("version", server->version()));
  BlockingPool& pool = options.pool != nullptr ? *options.pool : BlockingPool::process_pool();
  co_return co_await run_bidirectional(std::move(server), LineReader(options.input_fd, pool),
                                       FdWriter(options.output_fd, pool),
                                       std::move(writer_executor));
}

}  // namespace zarn::mcp
