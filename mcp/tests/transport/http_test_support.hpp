#pragma once
// What the tests of the HTTP transport share: a gate tool that holds a request in flight, the
// request and reply texts they send and expect, and the transport served on 127.0.0.1 with an
// ephemeral port.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "io/async_event.hpp"
#include "transport/http_transport.hpp"
#include "zarn/mcp/testing/raw_http_client.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp::testing {

// A tool that waits until another request opens its gate, so that a test can hold one request
// in flight while it sends others.
class GateTool : public Tool {
 public:
  GateTool(std::string name, std::shared_ptr<AsyncEvent> gate, bool opens,
           std::shared_ptr<std::atomic<int>> waiting)
      : Tool(std::move(name), "A gate.", [] { return json::Value(json::Object{}); }),
        gate_(std::move(gate)),
        opens_(opens),
        waiting_(std::move(waiting)) {}

  boost::asio::awaitable<std::expected<ToolValue, ToolError>> call(json::Value) const override {
    if (opens_) {
      gate_->set();
    } else {
      ++*waiting_;
      co_await gate_->wait();
    }
    co_return json::Value(name());
  }

 private:
  std::shared_ptr<AsyncEvent> gate_;
  bool opens_;
  std::shared_ptr<std::atomic<int>> waiting_;  // calls of "wait" that have begun
};

inline ToolRegistry gate_tools(const std::shared_ptr<AsyncEvent>& gate,
                               const std::shared_ptr<std::atomic<int>>& waiting) {
  ToolRegistry tools = testing::stand_in_tools();
  tools.register_tool(std::make_shared<GateTool>("wait", gate, false, waiting));
  tools.register_tool(std::make_shared<GateTool>("open", gate, true, waiting));
  return tools;
}

inline std::string call_tool(std::string_view tool) {
  return test::build_request("POST", "/mcp",
                             R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                                 std::string(tool) + R"("}})");
}

inline std::string ping(int id) {
  return test::build_request(
      "POST", "/mcp", R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})");
}

inline std::string pong(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})";
}

// co_spawn needs a default-constructible result, which TransportError is not.
inline boost::asio::awaitable<void> run_router(std::shared_ptr<McpServer> server,
                                               boost::asio::ip::tcp::acceptor acceptor,
                                               Workers workers, HttpOptions options) {
  (void)co_await serve_http_router(std::move(server), std::move(acceptor), std::move(workers),
                                   options);
}

// The transport on 127.0.0.1 with an ephemeral port: the accept loop on a main context of its
// own thread, connections on two worker threads sharing a context, each connection on a strand.
class HttpTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Freed memory goes back at every short pause, so that it happens in the midst of traffic.
    options_.memory_release_delay = std::chrono::milliseconds(20);
    auto listener = bind_http_listener(
        main_.get_executor(),
        boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), "127.0.0.1:0");
    ASSERT_TRUE(listener) << listener.error().message();
    port_ = listener->local.port();
    boost::asio::co_spawn(
        main_,
        run_router(
            make_server(gate_tools(gate_, waiting_)), std::move(listener->acceptor),
            Workers{
                [] { return std::expected<void, std::string>(); },
                [this] { return boost::asio::any_io_executor(boost::asio::make_strand(workers_)); },
                [this] {
                  return std::vector{boost::asio::any_io_executor(workers_.get_executor())};
                }},
            options_),
        boost::asio::detached);
    threads_.emplace_back([this] { main_.run(); });
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { workers_.run(); });
  }

  void TearDown() override {
    main_.stop();
    workers_.stop();
    for (auto& t : threads_) t.join();
  }

  test::RawHttpConnection connect() {
    auto connection = test::RawHttpConnection::connect("127.0.0.1", port_);
    if (!connection) throw std::runtime_error("cannot connect");
    return std::move(*connection);
  }

  HttpOptions options_;
  std::shared_ptr<AsyncEvent> gate_ = std::make_shared<AsyncEvent>();
  std::shared_ptr<std::atomic<int>> waiting_ = std::make_shared<std::atomic<int>>(0);
  // The pending accept holds a socket of the workers' context, so that context is declared
  // first and outlives the main one.
  boost::asio::io_context workers_;
  boost::asio::io_context main_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
      boost::asio::make_work_guard(workers_);
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
};

// The transport with a short request timeout and a small body budget.
class HttpLimits : public HttpTransport {
 protected:
  HttpLimits() {
    options_.request_timeout = std::chrono::milliseconds(300);
    options_.body_budget = 1000;
  }
};

}  // namespace zarn::mcp::testing
