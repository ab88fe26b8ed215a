/*
 * Drives the server through its text dispatcher and compares the exact reply text and the log
 * lines of each request. The table test shares one server across its rows and shows how the id
 * decides whether a reply is written. It also shows which failures become JSON-RPC errors and
 * which become tool results marked isError. The other tests build servers around their own
 * ToolRegistry: one checks that a notification still runs its tool, and one checks how tools/list
 * orders and writes entries.
 */
#include "server/mcp_server.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::LogCapture;
using testing::make_server;
using testing::parse_json;

// Feeds one request text to the dispatcher; "" when nothing is answered.
std::string dispatch(const std::shared_ptr<McpServer>& server, std::string_view text) {
  // Gives "" for a notification, so an empty expected response in a table means no reply was
  // written at all.
  return testing::dispatch(*server, text);
}

struct DispatchCase {
  const char* name;
  const char* request;
  // Holds only the lines one request logs; the capture is opened anew for each row.
  const char* response;  // "" for none
  std::vector<std::string> logs;
};

// The first line an accepted request logs. has_id is false when the id is null or absent.
const char* const kDispatchPing = R"(DEBUG dispatching MCP request method="ping" has_id=true)";
const char* const kDispatchCall =
    R"(DEBUG dispatching MCP request method="tools/call" has_id=true)";

TEST(DispatchTest, AnswersEachRequest) {
  // A null id makes a notification that gets no reply. A jsonrpc other than "2.0" gets -32600 with
  // no dispatch line, or nothing at all without an id. Method names match case exactly. For
  // tools/call, the tool name is looked up before the arguments are read, so "nope" with arguments
  // 5 gives -32601. A tool that rejects its arguments gives a -32602 error prefixed with its name,
  // while a tool that fails gives a result with isError true and the message kept verbatim.
  const std::vector<DispatchCase> cases = {
      {"ping",
       R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})",
       {kDispatchPing}},
      {"ping ignores params",
       R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1}})",
       R"({"jsonrpc":"2.0","id":1,"result":{}})",
       {kDispatchPing}},
      {"ping with a string id",
       R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"a","result":{}})",
       {kDispatchPing}},
      {"ping notification",
       R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       "",
       {R"(DEBUG dispatching MCP request method="ping" has_id=false)"}},
      {"old version",
       R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"jsonrpc must be \"2.0\""}})",
       {"WARN rejecting non-2.0 JSON-RPC request actual=1.0"}},
      {"old version notification",
       R"({"jsonrpc":"1.0","method":"nope"})",
       "",
       {"WARN rejecting non-2.0 JSON-RPC request actual=1.0"}},
      {"initialized with id",
       R"({"jsonrpc":"2.0","id":5,"method":"notifications/initialized"})",
       "",
       {R"(DEBUG dispatching MCP request method="notifications/initialized" has_id=true)",
        "INFO client signalled initialized"}},
      {"method case matters",
       R"({"jsonrpc":"2.0","id":2,"method":"Ping"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: Ping"}})",
       {R"(DEBUG dispatching MCP request method="Ping" has_id=true)",
        R"(DEBUG unknown method method="Ping")"}},
      {"unknown method notification",
       R"({"jsonrpc":"2.0","method":"Ping"})",
       "",
       {R"(DEBUG dispatching MCP request method="Ping" has_id=false)",
        R"(DEBUG unknown method method="Ping")"}},
      {"call without params",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"tools/call requires params"}})",
       {kDispatchCall}},
      {"call with null params",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":null})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"tools/call requires params"}})",
       {kDispatchCall}},
      {"call without name",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"tools/call params malformed: missing field `name`"}})",
       {kDispatchCall}},
      {"unknown tool before bad arguments",
       R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope","arguments":5}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"unknown tool: nope"}})",
       {kDispatchCall}},
      {"tool value",
       R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"echo"}})",
       R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"{\n  \"arguments\": null\n}"}],"isError":false}})",
       {kDispatchCall}},
      {"tool value from positional params",
       R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":["echo",{"a":[1]}]})",
       R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"{\n  \"arguments\": {\n    \"a\": [\n      1\n    ]\n  }\n}"}],"isError":false}})",
       {kDispatchCall}},
      {"tool rejects arguments",
       R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"reject"}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"reject: missing field `name`"}})",
       {kDispatchCall}},
      {"tool fails",
       R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"fail"}})",
       R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":"no brand \"x\"\nsecond line"}],"isError":true}})",
       {kDispatchCall, "WARN tool execution failed tool=fail error=no brand \"x\"\nsecond line"}},
  };
  // Every row uses the same server, so any state a request left behind would show up in the rows
  // after it.
  auto server = make_server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per row, so each row compares only its own log lines.
    LogCapture logs;
    EXPECT_EQ(dispatch(server, c.request), c.response);
    EXPECT_EQ(logs.lines(), c.logs);
  }
}

TEST(DispatchTest, NotificationStillRunsTheTool) {
  // Held by shared_ptr so the copy captured by the lambda, which the registry keeps, and the test
  // read the same count.
  auto calls = std::make_shared<std::atomic<int>>(0);
  ToolRegistry tools;
  tools.register_tool(std::make_shared<testing::FnTool>("count", [calls](json::Value arguments) {
    ++*calls;
    return std::expected<json::Value, ToolError>(std::move(arguments));
  }));
  auto server = make_server(std::move(tools));
  // No id, so the reply is empty, yet the count going from 0 to 1 shows the tool ran once.
  EXPECT_EQ(
      dispatch(server, R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"count"}})"), "");
  EXPECT_EQ(*calls, 1);
}

// Names registered as b, a_b, (escaped name), a, B, ab come back sorted by raw byte value. B sorts
// first because uppercase bytes are lower. a_b sorts before ab because '_' (0x5F) is below 'b'
// (0x62). The escaped name sorts last because its lead byte 0xC3 is above every ASCII byte. Each
// entry's members come as name, description, inputSchema.
TEST(ToolsListTest, ListsToolsInByteOrderWithMembersInOrder) {
  ToolRegistry tools;
  for (const char* name : {"b", "a_b", "\xC3\xA9", "a", "B", "ab"}) {
    // No function is given, since tools/list reads only each tool's metadata and the test never
    // calls them.
    tools.register_tool(std::make_shared<testing::FnTool>(name, nullptr));
  }
  const std::string listed =
      dispatch(make_server(std::move(tools)), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  std::string expected = R"({"jsonrpc":"2.0","id":1,"result":{"tools":[)";
  bool first = true;
  for (const char* name : {"B", "a", "a_b", "ab", "b", "\xC3\xA9"}) {
    if (!first) expected += ",";
    first = false;
    expected +=
        std::string(R"({"name":")") + name +
        R"(","description":"A stand-in tool.","inputSchema":{"type":"object","properties":{}}})";
  }
  expected += "]}}";
  EXPECT_EQ(listed, expected);
}

// tools/list answers on a server that has seen no initialize, gives no reply to a notification,
// and ignores params such as a cursor.
TEST(ToolsListTest, IgnoresParamsAndAnswersBeforeInitialize) {
  auto server = make_server();
  const std::string expected =
      dispatch(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_TRUE(expected.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"tools":[{"name":"echo",)"))
      << expected;
  // The reply carries the list written once, the same text as the list of a new server.
  EXPECT_EQ(expected, dispatch(make_server(), R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
  // Without an id the list is still built but nothing is written back.
  EXPECT_EQ(dispatch(server, R"({"jsonrpc":"2.0","method":"tools/list"})"), "");
  // A cursor does not page the list: the answer is the same text as the first one.
  EXPECT_EQ(
      dispatch(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"x"}})"),
      expected);
}

}  // namespace
}  // namespace zarn::mcp
