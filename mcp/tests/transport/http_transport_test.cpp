#include "transport/http_transport.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "../e2e/raw_http_client.hpp"
#include "../server/test_support.hpp"
#include "io/async_event.hpp"
#include "transport/content_type.hpp"
#include "transport/http_date.hpp"
#include "transport/http_handler.hpp"

namespace zarn::mcp {

void PrintTo(const HttpReply& reply, std::ostream* os) {
  *os << reply.status << " content_type=\"" << reply.content_type << "\" allow=\"" << reply.allow
      << "\" body=\"" << reply.body << '"';
}

namespace {

using testing::LogCapture;
using testing::make_server;
using testing::run_task;

TEST(JsonContentType, AcceptsJsonMediaTypesOnly) {
  struct Case {
    std::string value;
    bool json;
  };
  const Case cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/json ; a=b ;c=\"x\\\"y\"", true},
      {"application/json;", true},
      {"APPLICATION/JSON", true},
      {"Application/Json; Charset=UTF-8", true},
      {"application/vnd.api+json", true},
      {"application/problem+JSON", true},
      {"application/a+b+json", true},
      {"application/json\t;\tcharset=utf-8", true},
      {"text/json", false},
      {"text/plain", false},
      {"application/*", false},
      {"*/*", false},
      {"application/jsonx", false},
      {"application/json+xml", false},
      {"application/x-json", false},
      {"json", false},
      {"application/", false},
      {"/json", false},
      {"", false},
      {"application/json charset=utf-8", false},  // parameters need a semicolon
      {"application/json; charset", false},
      {"application/json; charset=", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json; charset=utf-8\x01", false},
      {"application/json; charset=\xC3\xA9", false},  // not visible ASCII
      {"application /json", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_json_content_type(c.value), c.json) << '"' << c.value << '"';
  }
}

TEST(HttpRouting, PathThenMethod) {
  struct Case {
    std::string method;
    std::string target;
    Route route;
  };
  const Case cases[] = {
      {"POST", "/mcp", Route::kMcpPost},
      {"POST", "/mcp?session=1&x", Route::kMcpPost},
      {"POST", "http://localhost:3000/mcp", Route::kMcpPost},
      {"GET", "/mcp", Route::kMethodNotAllowed},
      {"HEAD", "/mcp?x", Route::kMethodNotAllowed},
      {"OPTIONS", "/mcp", Route::kMethodNotAllowed},
      {"post", "/mcp", Route::kMethodNotAllowed},  // methods are case-sensitive
      {"POST", "/", Route::kNotFound},
      {"POST", "/mcp/", Route::kNotFound},
      {"POST", "/MCP", Route::kNotFound},
      {"POST", "/mcp/x", Route::kNotFound},
      {"GET", "/other", Route::kNotFound},
      {"POST", "*", Route::kNotFound},
      {"POST", "http://localhost:3000", Route::kNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(route_request(c.method, c.target), c.route) << c.method << " " << c.target;
  }
}

TEST(HttpDate, ImfFixdate) {
  using namespace std::chrono;
  EXPECT_EQ(format_http_date(system_clock::time_point(seconds(784111777))),
            "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_http_date(system_clock::time_point(seconds(1709251199) + milliseconds(999))),
            "Thu, 29 Feb 2024 23:59:59 GMT");
}

TEST(JsonRpcHttpResponse, CompactJsonBody) {
  auto reply = json_rpc_http_response(
      200, error_response(json::Value("a"),
                          {ErrorCode::kMethodNotFound, "method not found: \t\xC3\xA9"}));
  EXPECT_EQ(reply, (HttpReply{200, "application/json", "",
                              "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"error\":{\"code\":-32601,"
                              "\"message\":\"method not found: \\t\xC3\xA9\"}}"}));
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string parse_error_body(std::string_view message) {
  return "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"malformed "
         "JSON: " +
         std::string(message) + "\"}}";
}

// Every outcome of a body that has passed the content-type and size checks.
TEST(HandleMcpBody, MapsEachOutcomeToItsReply) {
  struct Case {
    std::string name;
    std::string body;
    HttpReply reply;
  };
  const std::string kText = "text/plain; charset=utf-8";
  const std::string kJson = "application/json";
  const Case cases[] = {
      {"ping",
       R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       {200, kJson, "", R"({"jsonrpc":"2.0","id":1,"result":{}})"}},
      {"positional request",
       R"(["2.0",7,"ping"])",
       {200, kJson, "", R"({"jsonrpc":"2.0","id":7,"result":{}})"}},
      {"notification", R"({"jsonrpc":"2.0","method":"ping"})", {202, "", "", ""}},
      {"null id", R"({"jsonrpc":"2.0","method":"ping","id":null})", {202, "", "", ""}},
      {"unknown method",
       R"({"jsonrpc":"2.0","id":"x","method":"nope"})",
       {200, kJson, "",
        R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"method not found: nope"}})"}},
      {"empty body",
       "",
       {400, kText, "",
        "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"}},
      {"trailing characters",
       "{} x",
       {400, kText, "",
        "Failed to parse the request body as JSON: trailing characters at line 1 column 4"}},
      {"located fault",
       "{\"params\":{\"items\":[1,tru]}}",
       {400, kText, "",
        "Failed to parse the request body as JSON: params.items[1]: expected ident at line 1 "
        "column 26"}},
      {"empty object", "{}\n", {200, kJson, "", parse_error_body("missing field `jsonrpc`")}},
      {"no method",
       R"({"jsonrpc":"2.0","id":3})",
       {200, kJson, "", parse_error_body("missing field `method`")}},
      {"string",
       "\"hi\"",
       {200, kJson, "",
        parse_error_body("invalid type: string \\\"hi\\\", expected struct JsonRpcRequest")}},
      {"null",
       "null",
       {200, kJson, "", parse_error_body("invalid type: null, expected struct JsonRpcRequest")}},
      {"batch",
       R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       {200, kJson, "", parse_error_body("invalid type: map, expected a string")}},
      {"127 levels",
       nested_arrays(127),
       {200, kJson, "", parse_error_body("invalid type: sequence, expected a string")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_task(handle_mcp_body(make_server(), c.body)), c.reply);
  }

  HttpReply deep = run_task(handle_mcp_body(make_server(), nested_arrays(128)));
  EXPECT_EQ(deep.status, 400u);
  EXPECT_NE(deep.body.find("recursion limit exceeded"), std::string::npos) << deep.body;
}

TEST(HandleMcpBody, WarnsWhenTheValueIsNotARequest) {
  LogCapture logs;
  (void)run_task(handle_mcp_body(make_server(), "5"));
  (void)run_task(handle_mcp_body(make_server(), "{} x"));  // a JSON fault is not logged
  EXPECT_EQ(logs.lines_starting("WARN"),
            (std::vector<std::string>{"WARN HTTP frame failed to parse error=invalid type: "
                                      "integer `5`, expected struct JsonRpcRequest"}));
}

TEST(HandleMcpBody, NotificationIsCarriedOut) {
  int calls = 0;
  ToolRegistry tools;
  tools.register_tool(std::make_shared<testing::FnTool>("count", [&calls](json::Value) {
    ++calls;
    return std::expected<json::Value, ToolError>(json::Value(nullptr));
  }));
  HttpReply reply = run_task(
      handle_mcp_body(make_server(std::move(tools)),
                      R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"count"}})"));
  EXPECT_EQ(reply, (HttpReply{202, "", "", ""}));
  EXPECT_EQ(calls, 1);
}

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

ToolRegistry gate_tools(const std::shared_ptr<AsyncEvent>& gate,
                        const std::shared_ptr<std::atomic<int>>& waiting) {
  ToolRegistry tools = testing::stand_in_tools();
  tools.register_tool(std::make_shared<GateTool>("wait", gate, false, waiting));
  tools.register_tool(std::make_shared<GateTool>("open", gate, true, waiting));
  return tools;
}

std::string call_tool(std::string_view tool) {
  return test::build_request("POST", "/mcp",
                             R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" +
                                 std::string(tool) + R"("}})");
}

std::string ping(int id) {
  return test::build_request(
      "POST", "/mcp", R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})");
}

std::string pong(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})";
}

// co_spawn needs a default-constructible result, which TransportError is not.
boost::asio::awaitable<void> run_router(std::shared_ptr<McpServer> server,
                                        boost::asio::ip::tcp::acceptor acceptor,
                                        HttpWorkers workers, HttpOptions options) {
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
            [this] { return boost::asio::any_io_executor(boost::asio::make_strand(workers_)); },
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

// `chunks` in chunked framing, the last chunk and an empty trailer included.
std::string chunked_body(const std::vector<std::string>& chunks) {
  std::string out;
  for (const auto& chunk : chunks) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    out += size + chunk + "\r\n";
  }
  return out + "0\r\n\r\n";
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

// The transport with a short request timeout and a small body budget.
class HttpLimits : public HttpTransport {
 protected:
  HttpLimits() {
    options_.request_timeout = std::chrono::milliseconds(300);
    options_.body_budget = 1000;
  }
};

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
  std::string requests;
  for (int i = 0; i < 200'000; ++i) requests += ping(i);  // replies far beyond socket buffers
  std::atomic<bool> ended{false};
  std::thread sender([&] {
    (void)reader_never.send(requests);  // fails once the server has closed the connection
    ended = true;
  });
  // Only a guard against hanging for ever: the server closes well before.
  for (int i = 0; i < 20'000 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ended.load()) << "the connection was held while its replies went unread";
  reader_never.shutdown_write();
  sender.join();
}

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

// The transport capped at two connections.
class HttpCap : public HttpTransport {
 protected:
  HttpCap() { options_.max_connections = 2; }
};

// At the cap, the connection idle the longest makes room for a new one.
TEST_F(HttpCap, TheLongestIdleConnectionMakesRoom) {
  auto first = connect();
  ASSERT_TRUE(first.send(ping(1)));
  ASSERT_TRUE(first.read_response());
  auto second = connect();
  ASSERT_TRUE(second.send(ping(2)));
  ASSERT_TRUE(second.read_response());

  auto third = connect();
  EXPECT_TRUE(first.closed_by_server());
  ASSERT_TRUE(third.send(ping(3)));
  auto served = third.read_response();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, pong(3));
  ASSERT_TRUE(second.send(ping(4)));
  EXPECT_TRUE(second.read_response());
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
