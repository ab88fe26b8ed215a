#include "transport/connection_table.hpp"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http_test_support.hpp"

namespace zarn::mcp {
namespace {

using testing::call_tool;
using testing::HttpLimits;
using testing::ping;
using testing::pong;

// A request begun and not finished in time ends its connection; a connection that is idle
// between requests is kept, however long.
TEST_F(HttpLimits, ARequestMustEndInTimeButIdleConnectionsStay) {
  auto idle = connect();
  ASSERT_TRUE(idle.send(ping(1)));
  ASSERT_TRUE(idle.read_response());

  auto slow = connect();
  ASSERT_TRUE(slow.send("POST /mcp HTTP/1.1\r\nHost: localhost\r\n"));
  EXPECT_TRUE(slow.closed_by_server());

  // The idle connection has now waited longer than the timeout, and is still served.
  ASSERT_TRUE(idle.send(ping(2)));
  auto served = idle.read_response();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, pong(2));
}

// A client that sends requests and never reads the replies is cut off once a reply has waited
// longer than the timeout to be taken, rather than holding its connection for ever.
TEST_F(HttpLimits, AReplyMustBeTakenInTime) {
  auto reader_never = connect();
  // Each reply is as long as its request: "method not found: " and the method's name. A few of
  // them are far beyond what the socket buffers of both ends hold.
  std::string requests;
  for (int i = 0; i < 16; ++i) {
    requests += test::build_request(
        "POST", "/mcp",
        R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(std::size_t{1} << 20, 'm') + R"("})");
  }
  std::atomic<bool> ended{false};
  std::thread sender([&] {
    (void)reader_never.send(requests);  // fails once the server has closed the connection
    ended = true;
  });
  // Only a guard against hanging for ever, well inside the test's time-out: the server closes
  // well before.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended.load()) << "the connection was held while its replies went unread";
  reader_never.shutdown_write();
  sender.join();
}

// The transport capped at two connections.
class HttpCap : public testing::HttpTransport {
 protected:
  HttpCap() { options_.max_connections = 2; }
};

// At the cap, a connection idle between two requests makes room for a new one, and the other
// is still served. Which of the two idle ones goes depends on when the server marked each idle
// after writing its reply, which a client that has read the reply cannot see: the test waits on
// both and only requires that one of them is closed.
TEST_F(HttpCap, AnIdleConnectionMakesRoom) {
  auto first = connect();
  ASSERT_TRUE(first.send(ping(1)));
  ASSERT_TRUE(first.read_response());
  auto second = connect();
  ASSERT_TRUE(second.send(ping(2)));
  ASSERT_TRUE(second.read_response());

  auto third = connect();
  ASSERT_TRUE(third.send(ping(3)));
  auto served = third.read_response();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, pong(3));

  auto closed = test::RawHttpConnection::first_closed_by_server({&first, &second});
  ASSERT_TRUE(closed);
  auto& survivor = *closed == 0 ? second : first;
  ASSERT_TRUE(survivor.send(ping(4)));
  auto still_served = survivor.read_response();
  ASSERT_TRUE(still_served);
  EXPECT_EQ(still_served->body, pong(4));
}

// With every connection inside a request, a new one is refused; the others are served.
TEST_F(HttpCap, WithNoneIdleANewConnectionIsRefused) {
  auto first = connect();
  auto second = connect();
  ASSERT_TRUE(first.send(call_tool("wait")));
  ASSERT_TRUE(second.send(call_tool("wait")));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waiting_->load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(waiting_->load(), 2);

  auto refused = connect();
  EXPECT_TRUE(refused.closed_by_server());
  gate_->set();
  EXPECT_TRUE(first.read_response());
  EXPECT_TRUE(second.read_response());
}

}  // namespace
}  // namespace zarn::mcp
