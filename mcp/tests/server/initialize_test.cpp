/*
 * Checks how the server answers an MCP initialize request: which protocol version it offers back,
 * what it logs about the client, and which params it refuses with -32602. The initialize helper
 * builds a request text, reads it with read_request, runs the server's handle_request coroutine to
 * its end through testing::run, and flattens the outcome into one line, while result_for builds
 * the expected result for a settled version. Each case runs under its own LogCapture and server,
 * so the lines compared are only those of that one request.
 */
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "server/mcp_server.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::LogCapture;
using testing::make_server;
using testing::parse_json;

// The expected instructions, compared byte for byte with what the server sends. result_for splices
// this text into JSON without escaping, which holds only while it contains no quote, backslash or
// control character.
const std::string kInstructions =
    "Zarn serves this project's brand and a catalogue of design skills \xE2\x80\x94 reusable "
    "instruction sheets for common UI surfaces. Before building one, call skills_index: skills "
    "compose, and it says how many of each kind belong in one output. Read every skill you "
    "pick with get_skill and follow it.";

// Compact result text for a server that settles on `version`. Members are compared in the exact
// order the writer emits them, so the server must write protocolVersion, capabilities, serverInfo
// and instructions in that order.
std::string result_for(std::string_view version) {
  return std::string(R"({"protocolVersion":")") + std::string(version) +
         R"(","capabilities":{"tools":{"listChanged":false},"sampling":{}},)"
         R"("serverInfo":{"name":"zarn","version":"0.2.0"},"instructions":")" +
         kInstructions + "\"}";
}

// The outcome of an `initialize` request with `params` (nullptr: none) in one line: the compact
// result, or "{code} {message}".
std::string initialize(const char* params) {
  std::string request = R"({"jsonrpc":"2.0","id":1,"method":"initialize")";
  // `params` is pasted in raw, so a case can give any JSON text, such as 5 or [], to reach the
  // reader's type errors.
  if (params != nullptr) request = request + R"(,"params":)" + params;
  auto read = read_request(parse_json(request + "}"));
  // A request that read_request rejects is a mistake in the case table, not a server outcome, so
  // it throws instead of becoming an expectation.
  if (!read) throw std::runtime_error("bad test request: " + read.error());
  // Each call makes a new server, so no case sees state left by an earlier initialize.
  auto response = testing::run(make_server()->handle_request(std::move(*read)));
  // No response means the server treated the request as a notification, which must not happen with
  // id 1.
  if (!response) throw std::runtime_error("initialize was not answered");
  // Errors become "{code} {message}", for example "-32602 initialize requires params", so one
  // string column holds both results and errors.
  if (const auto* error = std::get_if<JsonRpcError>(&response->outcome)) {
    return std::to_string(static_cast<int>(error->code)) + " " + error->message;
  }
  return json::to_compact(std::get<json::Value>(response->outcome));
}

// One row: the params text, the line initialize() should return, and the log lines expected after
// the dispatch line.
struct InitializeCase {
  const char* name;
  const char* params;  // nullptr: no params member
  std::string outcome;
  std::vector<std::string> logs;
};

TEST(InitializeTest, NegotiatesAndReportsTheClient) {
  // A known version is echoed back. Any other version gets 2025-11-25 plus a WARN, including an
  // empty one or one with a trailing blank, since versions are compared exactly and not trimmed.
  // An array is read by position, with the version first and the client's name and version third.
  // Params that fail to read log no INFO line.
  const std::vector<InitializeCase> cases = {
      {"known version with client",
       R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"agent","version":"1.0"}})",
       result_for("2025-06-18"),
       {"INFO MCP initialize client.name=agent client.version=1.0 client.protocol=2025-06-18"}},
      {"oldest version without client",
       R"({"protocolVersion":"2024-11-05"})",
       result_for("2024-11-05"),
       {"INFO MCP initialize client.protocol=2024-11-05"}},
      {"null client, odd capabilities, unknown keys",
       R"({"_meta":{"a":1},"protocolVersion":"2025-03-26","capabilities":"all","clientInfo":null})",
       result_for("2025-03-26"),
       {"INFO MCP initialize client.protocol=2025-03-26"}},
      {"unknown version",
       R"({"protocolVersion":"2099-01-01","capabilities":[1]})",
       result_for("2025-11-25"),
       {"INFO MCP initialize client.protocol=2099-01-01",
        "WARN client requested unknown protocol version requested=2099-01-01 offering=2025-11-25"}},
      {"empty version",
       R"({"protocolVersion":""})",
       result_for("2025-11-25"),
       {"INFO MCP initialize client.protocol=",
        "WARN client requested unknown protocol version requested= offering=2025-11-25"}},
      {"trailing blank",
       R"({"protocolVersion":"2025-11-25 "})",
       result_for("2025-11-25"),
       {"INFO MCP initialize client.protocol=2025-11-25 ",
        "WARN client requested unknown protocol version requested=2025-11-25  "
        "offering=2025-11-25"}},
      {"positional",
       R"(["2025-11-25",null,["agent","2"]])",
       result_for("2025-11-25"),
       {"INFO MCP initialize client.name=agent client.version=2 client.protocol=2025-11-25"}},
      {"no params", nullptr, "-32602 initialize requires params", {}},
      {"null params", "null", "-32602 initialize requires params", {}},
      {"empty params",
       "{}",
       "-32602 initialize params malformed: missing field `protocolVersion`",
       {}},
      {"number params",
       "5",
       "-32602 initialize params malformed: invalid type: integer `5`, expected struct "
       "InitializeParams",
       {}},
      {"empty array",
       "[]",
       "-32602 initialize params malformed: invalid length 0, expected struct InitializeParams "
       "with 3 elements",
       {}},
      {"long array",
       R"(["2025-11-25",null,null,1])",
       "-32602 initialize params malformed: invalid length 4, expected fewer elements in array",
       {}},
      {"numeric version",
       R"({"protocolVersion":20241105})",
       "-32602 initialize params malformed: invalid type: integer `20241105`, expected a string",
       {}},
      {"client without version",
       R"({"protocolVersion":"2025-06-18","clientInfo":{"name":"a"}})",
       "-32602 initialize params malformed: missing field `version`",
       {}},
      {"client of the wrong type",
       R"({"protocolVersion":"2025-06-18","clientInfo":5})",
       "-32602 initialize params malformed: invalid type: integer `5`, expected struct ClientInfo",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened before the call so the dispatch line, written before params are read, is caught too.
    LogCapture logs;
    EXPECT_EQ(initialize(c.params), c.outcome);
    // Every request logs this line first, even one whose params are then refused.
    std::vector<std::string> expected = {
        R"(DEBUG dispatching MCP request method="initialize" has_id=true)"};
    expected.insert(expected.end(), c.logs.begin(), c.logs.end());
    EXPECT_EQ(logs.lines(), expected);
  }
}

// The instructions member must equal kInstructions and be 289 bytes. The result must have exactly
// four members, so any extra member the server adds fails here.
TEST(InitializeTest, InstructionsAreOneLineOf289Bytes) {
  // initialize() returns compact JSON only on success, so an error line fails to parse and stops
  // the test here.
  auto outcome = json::parse(initialize(R"({"protocolVersion":"2025-06-18"})"));
  ASSERT_TRUE(outcome);
  const json::Value* instructions = outcome->find("instructions");
  ASSERT_NE(instructions, nullptr);
  EXPECT_EQ(instructions->as_string().size(), 289u);
  EXPECT_EQ(instructions->as_string(), kInstructions);
  EXPECT_EQ(outcome->as_object().size(), 4u);
}

// Goes through the full text path of testing::dispatch and sends initialize twice to one server.
// Both answers must be the same, so a repeated initialize is neither refused nor changed.
TEST(InitializeTest, AnsweredThroughDispatchAndRepeatable) {
  auto server = make_server();
  const char* request =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(testing::dispatch(*server, request),
              R"({"jsonrpc":"2.0","id":1,"result":)" + result_for("2025-06-18") + "}");
  }
}

}  // namespace
}  // namespace zarn::mcp
