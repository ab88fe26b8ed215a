#include "transport/body_budget.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_test_support.hpp"
#include "transport/http_request_parser.hpp"

namespace zarn::mcp {
namespace {

using testing::HttpLimits;
using testing::ping;
using testing::pong;

// A body whose bytes outrun the budget is refused for now: the read buffer cannot hold this one
// whole, so it is charged before its end arrives. The rest is read and dropped, and the
// connection serves on.
TEST_F(HttpLimits, BodiesOutrunningTheBudgetAreRefusedWith503) {
  const std::string big =
      R"({"jsonrpc":"2.0","id":1,"method":"ping"})" + std::string(3 * kMaxReadBufferBytes, ' ');
  auto connection = connect();
  ASSERT_TRUE(connection.send(test::build_request("POST", "/mcp", big) + ping(2)));
  auto refused = connection.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "Failed to buffer the request body: too many request bodies at once");
  auto next = connection.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, pong(2));
}

// The budget is charged with bytes received, never with lengths declared: heads that declare
// the whole budget between them lock nobody out. A body that has arrived whole is taken even
// beyond the budget.
TEST_F(HttpLimits, OnlyBytesReceivedAreCharged) {
  const std::string part = R"({"jsonrpc":"2.0","id":9,"method":"ping"})" + std::string(260, ' ');
  std::vector<test::RawHttpConnection> holders;
  for (int i = 0; i < 3; ++i) {
    holders.push_back(connect());
    ASSERT_TRUE(holders.back().send(
        "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: 500\r\n\r\n" +
        part));
  }
  const std::string whole = R"({"jsonrpc":"2.0","id":7,"method":"ping"})" + std::string(1500, ' ');
  for (int id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    auto connection = connect();
    ASSERT_TRUE(connection.send(ping(id)));
    auto served = connection.read_response();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pong(id));
    ASSERT_TRUE(connection.send(test::build_request("POST", "/mcp", whole)));
    served = connection.read_response();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pong(7));
  }
  // Each is answered once its body is complete: 200, or 503 should its bytes have been read
  // while a whole body above held the budget.
  for (auto& holder : holders) {
    ASSERT_TRUE(holder.send(std::string(500 - part.size(), ' ')));
    auto answered = holder.read_response();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->status == 200 || answered->status == 503) << answered->status;
  }
}

}  // namespace
}  // namespace zarn::mcp
