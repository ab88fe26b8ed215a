/*
 * Tests the HTTP layer over the MCP server: routing by path and then by method, turning a JSON-RPC
 * response into a reply, and handle_mcp_body mapping a request body to status, content type and
 * text. Text that is not valid JSON gets 400 plain text. A valid value that is not a request gets
 * 200 with a JSON-RPC -32700 error and a null id. Notifications are carried out and then answered
 * with 202 and no body.
 */
#include "transport/http_handler.hpp"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {

// Lets gtest print an HttpReply in failure messages; it sits in zarn::mcp beside HttpReply so
// argument-dependent lookup finds it.
void PrintTo(const HttpReply& reply, std::ostream* os) {
  *os << reply.status << " content_type=\"" << reply.content_type << "\" allow=\"" << reply.allow
      << "\" body=\"" << reply.body << '"';
}

namespace {

using testing::LogCapture;
using testing::make_server;
using testing::run;

// The path is judged first: the query is ignored and an absolute-form target is reduced to its
// path, which must be exactly "/mcp". Only then is the method checked, and it must be exactly
// "POST", so "GET /other" gets not found rather than method not allowed.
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

TEST(JsonRpcHttpResponse, CompactJsonBody) {
  // The tab in the message is escaped as \t, while the non-ASCII bytes pass through unescaped;
  // `allow` stays empty.
  auto reply = json_rpc_http_response(
      200, error_response(json::Value("a"),
                          {ErrorCode::kMethodNotFound, "method not found: \t\xC3\xA9"}));
  EXPECT_EQ(reply, (HttpReply{200, "application/json", "",
                              "{\"jsonrpc\":\"2.0\",\"id\":\"a\",\"error\":{\"code\":-32601,"
                              "\"message\":\"method not found: \\t\xC3\xA9\"}}"}));
}

// For example, depth 3 gives "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The message is inserted without escaping, so callers pass text that is already escaped, as the
// "string" row does.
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
  // A positional array is read as jsonrpc, id and method, and a null id counts as a notification.
  // JSON syntax faults report line, column and, when inside the value, a path such as
  // params.items[1]. A batch is read positionally, so its first element, an object, fails as
  // "expected a string". 127 levels of nesting parse and then fail as a request, while 128 hit the
  // parser's recursion limit and get 400.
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
    // Each row gets a fresh server, so no state carries between rows.
    EXPECT_EQ(run(handle_mcp_body(make_server(), c.body)), c.reply);
  }

  HttpReply deep = run(handle_mcp_body(make_server(), nested_arrays(128)));
  EXPECT_EQ(deep.status, 400u);
  EXPECT_NE(deep.body.find("recursion limit exceeded"), std::string::npos) << deep.body;
}

TEST(HandleMcpBody, WarnsWhenTheValueIsNotARequest) {
  // Only the failure of the value's shape as a request is logged as a warning.
  LogCapture logs;
  (void)run(handle_mcp_body(make_server(), "5"));
  (void)run(handle_mcp_body(make_server(), "{} x"));  // a JSON fault is not logged
  EXPECT_EQ(logs.lines_starting("WARN"),
            (std::vector<std::string>{"WARN HTTP frame failed to parse error=invalid type: "
                                      "integer `5`, expected struct JsonRpcRequest"}));
}

// A tools/call notification still runs the tool once, even though the reply carries nothing back.
TEST(HandleMcpBody, NotificationIsCarriedOut) {
  int calls = 0;
  ToolRegistry tools;
  tools.register_tool(std::make_shared<testing::FnTool>("count", [&calls](json::Value) {
    ++calls;
    return std::expected<json::Value, ToolError>(json::Value(nullptr));
  }));
  HttpReply reply =
      run(handle_mcp_body(make_server(std::move(tools)),
                          R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"count"}})"));
  EXPECT_EQ(reply, (HttpReply{202, "", "", ""}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zarn::mcp
