// One line of standard input as the stdio transport meets it: classified, answered by a server
// with no tools when it is a request, and the reply written as a frame. No sanitizer report, and
// every frame written is one line of JSON that reads back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "server/mcp_server.hpp"
#include "transport/inbound_frame.hpp"
#include "zarn/base/check.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/json/reader.hpp"

namespace {

using namespace zarn;

void check_frame(const mcp::JsonRpcResponse& response) {
  std::string frame;
  mcp::write_response(response, frame);
  ZARN_CHECK(frame.find('\n') == std::string::npos, "a frame spans lines");
  ZARN_CHECK(json::parse(frame).has_value(), "a frame is not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  // The reader hands over only valid UTF-8, without its line end.
  if (!base::is_valid_utf8(line) || line.find('\n') != std::string_view::npos) return 0;

  static const auto server = std::make_shared<mcp::McpServer>("zarn", "0.2.0", mcp::ToolRegistry());
  mcp::InboundFrame frame = mcp::classify_frame(line);
  if (auto* request = std::get_if<mcp::JsonRpcRequest>(&frame)) {
    boost::asio::io_context io;
    std::optional<mcp::JsonRpcResponse> response;
    boost::asio::co_spawn(io, server->handle_request(std::move(*request)),
                          [&](std::exception_ptr error, std::optional<mcp::JsonRpcResponse> r) {
                            ZARN_CHECK(!error, "a request threw");
                            response = std::move(r);
                          });
    io.run();
    if (response) check_frame(*response);
  } else if (auto* invalid = std::get_if<mcp::InvalidFrame>(&frame)) {
    check_frame(mcp::parse_error_response(invalid->message));
  }
  return 0;
}
