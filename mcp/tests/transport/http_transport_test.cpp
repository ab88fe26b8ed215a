/*
 * Tests the HTTP transport over real loopback connections, using the HttpTransport fixture that
 * runs the router on its own main context with two worker threads. Each fixture test opens raw
 * connections, sends hand-built request bytes and checks the status, headers and body it reads
 * back, and whether the server closed the connection. The cases cover keep-alive, pipelining,
 * HTTP/1.0, chunked bodies at the body limit, the HTTP/2 preface, 100-continue and two connections
 * served at once through the gate tools. The two plain tests build a listener or acceptor on an
 * io_context of their own to check the bind error text and the end of the accept loop.
 */
#include "transport/http_transport.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include "http_test_support.hpp"
#include "transport/http_request_parser.hpp"
#include "zarn/mcp/testing/http_refusals.hpp"

namespace zarn::mcp {
namespace {

using test::chunked_body;
using testing::call_tool;
using testing::HttpTransport;
using testing::ping;
using testing::pong;

TEST_F(HttpTransport, KeepsTheConnectionForRequestAfterRequest) {
  auto connection = connect();
  for (int id = 1; id <= 3; ++id) {
    ASSERT_TRUE(connection.send(ping(id)));
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->version, "HTTP/1.1");
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, pong(id));
    EXPECT_EQ(response->header("Content-Type"), "application/json");
    EXPECT_EQ(response->header("Content-Length"), std::to_string(pong(id).size()));
    ASSERT_TRUE(response->header("Date"));
    EXPECT_TRUE(response->header("Date")->ends_with(" GMT"));
    // Keep-alive is the HTTP/1.1 default, so a reply on a connection that stays open carries no
    // Connection header.
    EXPECT_EQ(response->header("Connection"), std::nullopt);
  }
}

TEST_F(HttpTransport, AnswersPipelinedRequestsInOrder) {
  auto connection = connect();
  // All three requests go out in one send, so the server must parse them back to back from one
  // buffer. The GET in the middle is refused with 405 without dropping the connection, and the
  // third request still gets its pong.
  ASSERT_TRUE(connection.send(ping(1) + test::build_request("GET", "/mcp", "") + ping(2)));
  auto first = connection.read_response();
  auto second = connection.read_response();
  auto third = connection.read_response();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->body, pong(1));
  EXPECT_EQ(second->status, 405);
  EXPECT_EQ(second->header("Allow"), "POST");
  EXPECT_EQ(third->body, pong(2));
}

TEST_F(HttpTransport, ServesHttp10WithAndWithoutKeepAlive) {
  auto connection = connect();
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string head =
      "POST /mcp HTTP/1.0\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n";
  // HTTP/1.0 closes by default, so this first request asks for keep-alive, and the reply repeats
  // it in its Connection header.
  ASSERT_TRUE(connection.send(head + "Connection: keep-alive\r\n\r\n" + body));
  auto kept = connection.read_response();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "HTTP/1.0");
  EXPECT_EQ(kept->body, pong(1));
  EXPECT_EQ(kept->header("Connection"), "keep-alive");

  // With no keep-alive header, this HTTP/1.0 request is the last on the connection: the server
  // answers it, then closes, which closed_by_server checks.
  ASSERT_TRUE(connection.send(head + "\r\n" + body));
  auto last = connection.read_response();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, pong(1));
  EXPECT_TRUE(connection.closed_by_server());
}

std::string chunked_request(const std::vector<std::string>& chunks) {
  return "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         chunked_body(chunks);
}

TEST_F(HttpTransport, CountsChunkedBodiesAgainstTheLimit) {
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // Exactly at the limit: the request padded with spaces, sent in three chunks.
  std::string padded = request + std::string(kMaxBodyBytes - request.size(), ' ');
  auto connection = connect();
  // The chunks hold 1000 bytes, 1,000,000 bytes, and kMaxBodyBytes minus 1,001,000 bytes. No
  // single chunk reaches the limit, so the server must sum the chunk sizes. The split assumes
  // kMaxBodyBytes is at least 1,001,000.
  ASSERT_TRUE(connection.send(chunked_request(
      {padded.substr(0, 1000), padded.substr(1000, 1'000'000), padded.substr(1'001'000)})));
  auto accepted = connection.read_response();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200);
  EXPECT_EQ(accepted->body, pong(1));

  // One byte more, in a later chunk than the one that reaches the limit.
  ASSERT_TRUE(connection.send(chunked_request({padded, " "})));
  auto refused = connection.read_response();
  ASSERT_TRUE(refused);
  // The refusal closes the connection, and the test checks this both through the Connection: close
  // header and through closed_by_server.
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(refused->header("Connection"), "close");
  EXPECT_TRUE(connection.closed_by_server());
}

TEST_F(HttpTransport, ClosesAnHttp2ConnectionWithoutAnswer) {
  auto connection = connect();
  // This is the HTTP/2 connection preface. The server closes without writing a byte, so pending()
  // is empty.
  ASSERT_TRUE(connection.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
  EXPECT_TRUE(connection.closed_by_server());
  EXPECT_EQ(connection.pending(), "");
}

TEST_F(HttpTransport, SendsContinueBeforeReadingAnExpectedBody) {
  const std::string body = R"({"jsonrpc":"2.0","id":4,"method":"ping"})";
  auto connection = connect();
  ASSERT_TRUE(
      connection.send("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                      "Expect: 100-continue\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n"));
  // The 100 reply is read before the body is sent, so the server must answer the Expect header
  // without waiting for the body, or this read would block.
  auto interim = connection.read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(connection.send(body));
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, pong(4));
}

// Each refusal of the shared table, with what becomes of its connection.
TEST_F(HttpTransport, RefusesEachRequestAndServesOn) {
  test::expect_refusals([this] { return connect(); }, kMaxBodyBytes);
}

TEST_F(HttpTransport, HandlesRequestsOfTwoConnectionsAtOnce) {
  auto waiting = connect();
  auto opening = connect();
  // "wait" does not finish until "open", sent on the other connection, has run.
  ASSERT_TRUE(waiting.send(call_tool("wait")));
  ASSERT_TRUE(opening.send(call_tool("open")));
  auto opened = opening.read_response();
  auto waited = waiting.read_response();
  ASSERT_TRUE(opened && waited);
  // Each gate tool returns its own name as a JSON string, which appears in the reply body with
  // escaped quotes, hence the backslash-quoted search.
  EXPECT_NE(opened->body.find(R"(\"open\")"), std::string::npos) << opened->body;
  EXPECT_NE(waited->body.find(R"(\"wait\")"), std::string::npos) << waited->body;
}

TEST(HttpBind, ReportsTheAddressAsGiven) {
  boost::asio::io_context context;
  auto first = bind_http_listener(
      context.get_executor(),
      boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), "127.0.0.1:0");
  ASSERT_TRUE(first);
  auto second = bind_http_listener(context.get_executor(), first->local, "127.0.0.1:1234");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "failed to bind HTTP listener on 127.0.0.1:1234: Address already in use (os error 98)");
  EXPECT_EQ(second.error().causes(),
            (std::vector<std::string>{"Address already in use (os error 98)"}));
}

// A listener that cannot accept ends the loop with its error rather than retrying for ever.
TEST(HttpServe, EndsWhenTheListenerCannotAccept) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(context);
  acceptor.open(boost::asio::ip::tcp::v4());
  acceptor.bind(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  // Bound but never listening: accept fails with EINVAL.
  std::optional<std::string> ended;
  // The coroutine writes the router's error message through the pointer, so `ended` stays empty
  // until the accept loop returns.
  boost::asio::co_spawn(
      context,
      [](std::shared_ptr<McpServer> server, boost::asio::ip::tcp::acceptor listener,
         Workers workers, std::optional<std::string>* message)
          -> boost::asio::awaitable<void> {
        const TransportError failed =
            co_await serve_http_router(std::move(server), std::move(listener), std::move(workers));
        *message = failed.message();
      }(testing::make_server(), std::move(acceptor),
          Workers{[] { return std::expected<void, std::string>(); },
                  [&context] { return boost::asio::any_io_executor(context.get_executor()); },
                  [&context] {
                    return std::vector{boost::asio::any_io_executor(context.get_executor())};
                  }},
          &ended),
      boost::asio::detached);
  // The loop's sweeper and memory release run as long as the context: run until the loop ends.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each step runs at most one handler or waits up to 100 ms, so `ended` is checked between
  // handlers, and the test gives up after 10 s instead of hanging.
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    context.run_one_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(ended, "HTTP server error: Invalid argument (os error 22)");
}

}  // namespace
}  // namespace zarn::mcp
