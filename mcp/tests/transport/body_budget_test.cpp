#include "transport/body_budget.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_test_support.hpp"
#include "transport/http_request_parser.hpp"

namespace zarn::mcp {
namespace {

using testing::HttpLimits;
using testing::ping;
using testing::pong;

// The transport with a small body budget, a grace of 256 KiB and two seconds for a body to
// arrive whole once the budget is spent.
class HttpBudget : public testing::HttpTransport {
 protected:
  HttpBudget() {
    options_.body_budget = 1000;
    options_.body_grace = 256 << 10;
    options_.body_settle_time = std::chrono::milliseconds(2000);
  }

  // A connection that has sent all of a request but the last `missing` bytes of its body.
  test::RawHttpConnection send_all_but(const std::string& request, std::size_t missing) {
    auto connection = connect();
    EXPECT_TRUE(connection.send(std::string_view(request).substr(0, request.size() - missing)));
    return connection;
  }
};

std::string padded_ping(int id, std::size_t body_size) {
  std::string body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
  return test::build_request("POST", "/mcp", body + std::string(body_size - body.size(), ' '));
}

// While a body still arriving holds the budget, ordinary requests are taken, whether their
// bodies have arrived whole when read or the rest of them follows within the settle time.
TEST_F(HttpBudget, BodiesThatArriveWholeAreTakenWhileTheBudgetIsHeld) {
  auto holder = send_all_but(padded_ping(1, 2000), 1001);
  ASSERT_TRUE(test::wait_until_read_by_server(port_, 1));
  for (std::size_t size : {std::size_t{4000}, std::size_t{60} << 10, std::size_t{200} << 10}) {
    SCOPED_TRACE(size);
    auto connection = connect();
    ASSERT_TRUE(connection.send(padded_ping(2, size)));
    auto served = connection.read_response();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pong(2));

    // Sent in two writes, the second one while the first is judged.
    const std::string request = padded_ping(3, size);
    auto split = send_all_but(request, size / 2);
    ASSERT_TRUE(split.send(request.substr(request.size() - size / 2)));
    served = split.read_response();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pong(3));
  }
  ASSERT_TRUE(holder.send(std::string(1001, ' ')));
  auto held = holder.read_response();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->body, pong(1));
}

// Once the budget is spent, a body whose rest comes later than the settle time is refused with
// 503 when the rest has been read and dropped, and the connection serves on.
TEST_F(HttpBudget, ABodyStillArrivingBeyondTheBudgetIsRefusedWith503) {
  auto holder = send_all_but(padded_ping(1, 2000), 1001);
  const std::string request = padded_ping(2, 3000);
  auto late = send_all_but(request, 1000);
  ASSERT_TRUE(test::wait_until_read_by_server(port_, 2));
  // The settle time began when the server read the first part.
  std::this_thread::sleep_for(options_.body_settle_time + std::chrono::milliseconds(200));
  ASSERT_TRUE(late.send(request.substr(request.size() - 1000) + ping(3)));
  auto refused = late.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "Failed to buffer the request body: too many request bodies at once");
  auto next = late.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, pong(3));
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
