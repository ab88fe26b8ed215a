#include "transport/http_transport.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include "http_test_support.hpp"
#include "transport/http_request_parser.hpp"

namespace zarn::mcp {
namespace {

using testing::call_tool;
using testing::chunked_body;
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
    EXPECT_EQ(response->header("Connection"), std::nullopt);
  }
}

TEST_F(HttpTransport, AnswersPipelinedRequestsInOrder) {
  auto connection = connect();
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
  ASSERT_TRUE(connection.send(head + "Connection: keep-alive\r\n\r\n" + body));
  auto kept = connection.read_response();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->version, "HTTP/1.0");
  EXPECT_EQ(kept->body, pong(1));
  EXPECT_EQ(kept->header("Connection"), "keep-alive");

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
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(refused->body, "Failed to buffer the request body: length limit exceeded");
  EXPECT_EQ(refused->header("Connection"), "close");
  EXPECT_TRUE(connection.closed_by_server());
}

TEST_F(HttpTransport, RefusesABrokenBodyWithTheConnectionsError) {
  auto connection = connect();
  ASSERT_TRUE(
      connection.send("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                      "application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "zz\r\n"));
  auto bad_chunk = connection.read_response();
  ASSERT_TRUE(bad_chunk);
  EXPECT_EQ(bad_chunk->status, 400);
  EXPECT_EQ(bad_chunk->body, "Failed to buffer the request body: bad chunk");
  EXPECT_EQ(bad_chunk->header("Content-Type"), "text/plain; charset=utf-8");

  auto cut = connect();
  ASSERT_TRUE(
      cut.send("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
               "Content-Length: 100\r\n\r\n{\"jsonrpc\""));
  cut.shutdown_write();
  auto partial = cut.read_response();
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->status, 400);
  EXPECT_EQ(partial->body, "Failed to buffer the request body: partial message");
}

TEST_F(HttpTransport, ClosesAnHttp2ConnectionWithoutAnswer) {
  auto connection = connect();
  ASSERT_TRUE(connection.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"));
  EXPECT_TRUE(connection.closed_by_server());
  EXPECT_EQ(connection.pending(), "");
}

TEST_F(HttpTransport, RefusesAMalformedHead) {
  auto connection = connect();
  ASSERT_TRUE(connection.send("NOT HTTP AT ALL\r\n\r\n"));
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->header("Content-Length"), "0");
  EXPECT_TRUE(connection.closed_by_server());
}

TEST_F(HttpTransport, SendsContinueBeforeReadingAnExpectedBody) {
  const std::string body = R"({"jsonrpc":"2.0","id":4,"method":"ping"})";
  auto connection = connect();
  ASSERT_TRUE(
      connection.send("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                      "Expect: 100-continue\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n"));
  auto interim = connection.read_response();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(connection.send(body));
  auto response = connection.read_response();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, pong(4));
}

// A request sent raw and the status it is refused with.
struct RefusalCase {
  std::string name;
  std::string request;
  int status;
};

// A refusal whose body cannot be skipped (longer than the limit) still reaches the client
// whole, even while the body is still arriving, and the connection then closes.
TEST_F(HttpTransport, RefusesUnreadBodiesThenCloses) {
  const std::string big(kMaxBodyBytes + 1, ' ');
  const RefusalCase cases[] = {
      {"415 over the limit", test::build_request("POST", "/mcp", big, "text/plain"), 415},
      {"413 by declared length", test::build_request("POST", "/mcp", big), 413},
      {"404 over the limit", test::build_request("POST", "/", big), 404},
      {"405 chunked over the limit",
       "PUT /mcp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_body({big}),
       405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    std::thread sender([&] { (void)connection.send(c.request); });
    auto response = connection.read_response();
    sender.join();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->header("Connection"), "close");
    connection.shutdown_write();
    EXPECT_TRUE(connection.closed_by_server());
  }
}

// A refusal reads and drops the request's body, framed either way, and the connection carries
// the next request.
TEST_F(HttpTransport, KeepsTheConnectionAfterARefusal) {
  const std::string body(100'000, ' ');
  const RefusalCase cases[] = {
      {"404 with a body", test::build_request("POST", "/", body), 404},
      {"405 with a body", test::build_request("PUT", "/mcp", body), 405},
      {"415 with a body", test::build_request("POST", "/mcp", body, "text/plain"), 415},
      {"415 with a chunked body",
       "POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
       "Transfer-Encoding: chunked\r\n\r\n" +
           chunked_body({body, "{}"}),
       415},
      {"403 with a body",
       test::build_request("POST", "/mcp", body, "application/json", {"Origin: http://a.test"}),
       403},
  };
  auto connection = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused request and the next one are sent in one go, as a pipelining client does.
    ASSERT_TRUE(connection.send(c.request + ping(7)));
    auto refused = connection.read_response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, c.status);
    EXPECT_EQ(refused->header("Connection"), std::nullopt);
    auto next = connection.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, pong(7));
  }
}

// Raw bytes that pass one of the limits on what a connection holds, or frame a body wrongly:
// each is refused and ends its connection, and the server goes on serving.
TEST_F(HttpTransport, RefusesRequestsPastItsLimitsAndServesOn) {
  struct Case {
    std::string name;
    std::string request;
    int status;  // 0: the connection is closed without an answer
    std::string body;
  };
  const std::string post =
      "POST /mcp HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Type: application/json\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  const std::string ping_body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string ping_chunk = "28\r\n" + ping_body + "\r\n";
  std::string many_fields;
  for (int i = 0; i < 101; ++i) many_fields += "X-F" + std::to_string(i) + ": 1\r\n";
  std::string long_trailer;
  for (int i = 0; i < 100; ++i)
    long_trailer += "X-T" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
  const Case cases[] = {
      {"a 64 KiB trailer field",
       chunked + ping_chunk + "0\r\nX-Big: " + std::string(65536, 'a') + "\r\n\r\n", 400,
       "Failed to buffer the request body: buffer overflow"},
      {"a trailer over 8 KiB in small fields",
       chunked + ping_chunk + "0\r\n" + long_trailer + "\r\n", 400,
       "Failed to buffer the request body: header limit exceeded"},
      {"a 200 KiB chunk extension", chunked + "28;ext=" + std::string(200 * 1024, 'e') + "\r\n",
       400, "Failed to buffer the request body: buffer overflow"},
      {"a malformed chunk extension", chunked + "28;=x\r\n" + ping_body + "\r\n0\r\n\r\n", 400,
       "Failed to buffer the request body: bad chunk extension"},
      {"a chunk size past 64 bits", chunked + "10000000000000000\r\n", 400,
       "Failed to buffer the request body: bad chunk"},
      {"a chunk size past the body limit", chunked + "200001\r\n", 413,
       "Failed to buffer the request body: length limit exceeded"},
      {"a head over 8 KiB", post + "X-Long: " + std::string(8192, 'h') + "\r\n\r\n", 400, ""},
      {"101 header fields", post + many_fields + "\r\n", 400, ""},
      {"a 64 KiB header field", post + "X-Big: " + std::string(65536, 'a') + "\r\n\r\n", 400, ""},
      {"a bad Content-Length", post + "Content-Length: 1x\r\n\r\n", 400, ""},
      {"two Content-Lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", 400, ""},
      // A coding other than chunked leaves the body's end unknown: reading what follows as the
      // next request would smuggle it past a proxy that frames the body differently.
      {"gzip coding", post + "Transfer-Encoding: gzip\r\n\r\n" + ping(9), 400, ""},
      {"identity coding", post + "Transfer-Encoding: identity\r\n\r\n" + ping(9), 400, ""},
      {"chunked then identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n" + ping(9),
       400, ""},
      {"no Host", "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\n\r\n", 400, ""},
      {"two Hosts", post + "Host: localhost\r\n\r\n", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = connect();
    std::thread sender([&] { (void)connection.send(c.request); });
    auto response = connection.read_response();
    sender.join();
    if (c.status == 0) {
      EXPECT_FALSE(response);
    } else {
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, c.status);
      EXPECT_EQ(response->body, c.body);
      EXPECT_EQ(response->header("Connection"), "close");
    }
    connection.shutdown_write();
    EXPECT_TRUE(connection.closed_by_server());

    auto next = connect();
    ASSERT_TRUE(next.send(ping(2)));
    auto served = next.read_response();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, pong(2));
  }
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

}  // namespace
}  // namespace zarn::mcp
