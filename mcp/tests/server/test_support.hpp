#pragma once
// Helpers shared by the server tests: capturing log lines, running a coroutine to completion,
// stand-in tools and a server built around them.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "server/mcp_server.hpp"
#include "server/tool.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/testing/log_capture.hpp"

namespace zarn::mcp::testing {

using zarn::testing::LogCapture;

// Runs `task` on a fresh io_context until it completes.
template <typename T>
T run_task(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr e, T value) {
    failure = e;
    if (!e) result.emplace(std::move(value));
  });
  context.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

inline json::Value parse_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error("bad test JSON: " + value.error().to_string());
  return std::move(*value);
}

// A tool whose call runs a plain function.
class FnTool : public Tool {
 public:
  using Fn = std::function<std::expected<json::Value, ToolError>(json::Value)>;

  FnTool(std::string name, Fn fn) : name_(std::move(name)), fn_(std::move(fn)) {}

  std::string_view name() const override { return name_; }
  std::string_view description() const override { return "A stand-in tool."; }
  json::Value input_schema() const override {
    json::Object schema;
    schema.append_unchecked("type", "object");
    schema.append_unchecked("properties", json::Object{});
    return schema;
  }
  boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override {
    co_return fn_(std::move(arguments));
  }

 private:
  std::string name_;
  Fn fn_;
};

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
