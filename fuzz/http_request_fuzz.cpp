// Raw bytes as an HTTP connection meets them: requests parsed by the transport's parser one after
// another, screened, and those that reach the MCP handler answered by a server with no tools. No
// sanitizer report, no exception, and every answer has one of the transport's statuses.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/beast/http/error.hpp>

#include "server/mcp_server.hpp"
#include "transport/http_handler.hpp"
#include "transport/http_request_parser.hpp"
#include "transport/origin_check.hpp"
#include "zarn/base/check.hpp"

namespace {

using namespace zarn;

// The statuses the transport can answer with; anything else fails the run.
void check_status(unsigned status) {
  switch (status) {
    case 200:
    case 202:
    case 400:
    case 403:
    case 404:
    case 405:
    case 413:
    case 415:
      return;
    default:
      ZARN_CHECK(false, "an answer with a status the transport does not give");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once, on the first input, and shared by every later input, so the handler must not
  // depend on state left by earlier requests.
  static const auto server = std::make_shared<mcp::McpServer>("zarn", "0.2.0", mcp::ToolRegistry());
  static const mcp::OriginCheck origins(
      boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 3777));
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Several requests may follow one another in the bytes, as on a kept-alive connection; each gets
  // its own parser.
  while (!bytes.empty()) {
    mcp::RequestParser parser;
    parser.eager(true);
    boost::beast::error_code ec;
    // Only the bytes the parser consumed are dropped, so the next put or the next request starts
    // where this one stopped.
    std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    // A parse error or a header that never completes ends the input.
    if (ec || !parser.is_header_done()) return 0;

    // Screening looks at the header alone, but the body is still read below so a refused request
    // does not leave its body to be parsed as the next request.
    std::optional<mcp::HttpReply> refusal = mcp::screen_request(parser.head(), origins);
    if (!parser.is_done()) {
      parser.body_limit(mcp::kMaxBodyBytes);
      while (!parser.is_done() && !bytes.empty()) {
        used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
        bytes.remove_prefix(used);
        // need_more means the bytes ran out mid-body; the check below then ends the input.
        if (ec == boost::beast::http::error::need_more) break;
        if (ec) return 0;
        // A put that consumes nothing would loop forever.
        if (used == 0) break;
      }
      if (!parser.is_done()) return 0;
    }
    if (refusal) {
      check_status(refusal->status);
      continue;
    }
    // A fresh context per request; run returns once the handler coroutine and its completion have
    // finished.
    boost::asio::io_context io;
    std::optional<mcp::HttpReply> reply;
    boost::asio::co_spawn(io, mcp::handle_mcp_body(server, parser.take_body()),
                          [&](std::exception_ptr error, mcp::HttpReply r) {
                            ZARN_CHECK(!error, "a request threw");
                            reply = std::move(r);
                          });
    io.run();
    ZARN_CHECK(reply.has_value(), "a request was not answered");
    check_status(reply->status);
  }
  return 0;
}
