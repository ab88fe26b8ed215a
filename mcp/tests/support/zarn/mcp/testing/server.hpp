#pragma once
// Support shared by the tests of the server, the tools and the transports: stand-in tools, a
// server built around them, and calling a tool or the server from a test.

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "server/mcp_server.hpp"
#include "server/tool.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/testing/log_capture.hpp"
#include "zarn/testing/run.hpp"

namespace zarn::mcp::testing {

using zarn::testing::LogCapture;
using zarn::testing::run;

inline json::Value parse_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error("bad test JSON: " + value.error().to_string());
  return std::move(*value);
}

// A tool whose call runs a plain function.
class FnTool : public Tool {
 public:
  using Fn = std::function<std::expected<json::Value, ToolError>(json::Value)>;

  FnTool(std::string name, Fn fn)
      : Tool(std::move(name), "A stand-in tool.", schema), fn_(std::move(fn)) {}

  boost::asio::awaitable<std::expected<ToolValue, ToolError>> call(
      json::Value arguments) const override {
    auto value = fn_(std::move(arguments));
    if (!value) co_return std::unexpected(std::move(value).error());
    co_return ToolValue(std::move(*value));
  }

 private:
  static json::Value schema() {
    json::Object schema;
    schema.append_unchecked("type", "object");
    schema.append_unchecked("properties", json::Object{});
    return schema;
  }

  Fn fn_;
};

// The value of a tool's call, read back from its text when the tool wrote it already. Owns what
// it awaits, so that the tool may go before the call has run.
inline boost::asio::awaitable<std::expected<json::Value, ToolError>> read_back(
    boost::asio::awaitable<std::expected<ToolValue, ToolError>> outcome) {
  auto value = co_await std::move(outcome);
  if (!value) co_return std::unexpected(std::move(value).error());
  if (auto* written = std::get_if<json::Written>(&*value)) {
    auto read = json::parse(written->text());
    if (!read) throw std::runtime_error("a tool wrote a value that does not read back");
    co_return std::move(*read);
  }
  co_return std::get<json::Value>(std::move(*value));
}

// `tool` called with the arguments `arguments`, run to its end, its value read back.
inline std::expected<json::Value, ToolError> call_for_value(const Tool& tool,
                                                            std::string_view arguments) {
  return run(read_back(tool.call(parse_json(arguments))));
}

// A response in its compact form.
inline std::string response_text(const JsonRpcResponse& response) {
  std::string text;
  write_response(response, text);
  return text;
}

// The answer of `server` to the request `text`: the compact response, "" when there is none.
inline std::string dispatch(const McpServer& server, std::string_view text) {
  auto request = read_request(parse_json(text));
  if (!request) throw std::runtime_error("bad test request: " + request.error());
  auto response = run(server.handle_request(std::move(*request)));
  return response ? response_text(*response) : "";
}

// "echo" returns {"arguments": <arguments>}, "reject" rejects its arguments, "fail" fails with
// a two-line message.
inline ToolRegistry stand_in_tools() {
  ToolRegistry tools;
  tools.register_tool(std::make_shared<FnTool>("echo", [](json::Value arguments) {
    json::Object result;
    result.append_unchecked("arguments", std::move(arguments));
    return std::expected<json::Value, ToolError>(json::Value(std::move(result)));
  }));
  tools.register_tool(std::make_shared<FnTool>("reject", [](json::Value) {
    return std::expected<json::Value, ToolError>(
        std::unexpected(ToolError::invalid_arguments("missing field `name`")));
  }));
  tools.register_tool(std::make_shared<FnTool>("fail", [](json::Value) {
    return std::expected<json::Value, ToolError>(
        std::unexpected(ToolError::failed("no brand \"x\"\nsecond line")));
  }));
  return tools;
}

inline std::shared_ptr<McpServer> make_server(ToolRegistry tools = stand_in_tools()) {
  return std::make_shared<McpServer>("zarn", "0.2.0", std::move(tools));
}

}  // namespace zarn::mcp::testing

namespace zarn::mcp {

// The server's slot of the current stdio peer, which nothing in the program reads.
struct McpServerProbe {
  static std::shared_ptr<ClientPeer> current_sampling(const McpServer& server) {
    return server.current_sampling();
  }
};

}  // namespace zarn::mcp
