/*
 * Checks the readers and the writer of JSON-RPC messages apart from any server. Each reader
 * returns std::expected holding a record or an error string. The show overloads flatten either
 * side into one line, so a table of input text and expected line covers both parsed fields and
 * exact error messages. Readers accept an object by member name or an array by position. The
 * writer test builds responses with success_response, error_response and parse_error_response and
 * compares the compact text that write_response produces.
 */
#include "server/messages.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::parse_json;

// A read record in one line: members separated by "|", an absent optional member as "-".
std::string optional_text(const std::optional<json::Value>& v) {
  // A null id or null params reads as absent, so null and missing both show as "-".
  return v ? json::to_compact(*v) : "-";
}

std::string show(const std::expected<JsonRpcRequest, std::string>& r) {
  if (!r) return "error: " + r.error();
  // Fields in the order jsonrpc, id, method, params, the same order positional arrays use.
  return r->jsonrpc + "|" + optional_text(r->id) + "|" + r->method + "|" + optional_text(r->params);
}

std::string show(const std::expected<CallToolParams, std::string>& r) {
  if (!r) return "error: " + r.error();
  return r->name + "|" + optional_text(r->arguments);
}

std::string show(const std::expected<IncomingResponse, std::string>& r) {
  if (!r) return "error: " + r.error();
  std::string error = "-";
  if (r->error) error = std::to_string(r->error->code) + " " + r->error->message;
  // A response's id is kept even when null, so it shows as null rather than "-", unlike a
  // request's id.
  return json::to_compact(r->id) + "|" + optional_text(r->result) + "|" + error;
}

struct ReadCase {
  const char* input;
  const char* expected;
};

TEST(MessagesTest, ReadsRequests) {
  // The reader does not require jsonrpc to be "2.0", only a string; dispatch refuses other
  // versions. -0 reads as 0 while 1.0 keeps its fraction. An object id keeps its member order.
  // Unknown members are ignored and a repeated id takes the last value. Arrays of three or four
  // elements are read, while an empty, one-element or five-element array fails.
  const std::vector<ReadCase> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "2.0|1|ping|-"},
      {R"({"jsonrpc":"2.0","method":"ping","id":null})", "2.0|-|ping|-"},
      {R"({"jsonrpc":"2.0","method":"ping","id":0})", "2.0|0|ping|-"},
      {R"({"jsonrpc":"2.0","method":"ping","id":1.0})", "2.0|1.0|ping|-"},
      {R"({"jsonrpc":"2.0","method":"ping","id":-0})", "2.0|0|ping|-"},
      {R"({"jsonrpc":"2.0","method":"ping","id":{"b":[1,"x"],"a":true}})",
       R"(2.0|{"b":[1,"x"],"a":true}|ping|-)"},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"foo":1})", "2.0|1|ping|-"},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"id":2})", "2.0|2|ping|-"},
      {R"({"jsonrpc":"1.0","method":"x","params":null})", "1.0|-|x|-"},
      {R"({"jsonrpc":"2.0","method":"x","params":"s"})", R"(2.0|-|x|"s")"},
      {R"({"jsonrpc":"2.0","id":1})", "error: missing field `method`"},
      {R"({"method":"ping"})", "error: missing field `jsonrpc`"},
      {R"({"jsonrpc":"2.0","id":1,"method":5})",
       "error: invalid type: integer `5`, expected a string"},
      {R"({"jsonrpc":null,"method":"ping"})", "error: invalid type: null, expected a string"},
      {R"(["2.0",7,"ping"])", "2.0|7|ping|-"},
      {R"(["2.0",null,"ping",{"a":1}])", R"(2.0|-|ping|{"a":1})"},
      {R"([])", "error: invalid length 0, expected struct JsonRpcRequest with 4 elements"},
      {R"(["2.0"])", "error: invalid length 2, expected struct JsonRpcRequest with 4 elements"},
      {R"(["2.0",1,"ping",null,5])", "error: invalid length 5, expected fewer elements in array"},
      {R"(null)", "error: invalid type: null, expected struct JsonRpcRequest"},
      {R"("hi")", R"(error: invalid type: string "hi", expected struct JsonRpcRequest)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show(read_request(parse_json(c.input))), c.expected);
  }
}

TEST(MessagesTest, ReadsCallToolParams) {
  // Null arguments read as absent, and a one-element array gives only the name; a name must be a
  // string, so 1.5 is refused.
  const std::vector<ReadCase> cases = {
      {R"({"name":"brand_list","arguments":{"a":1}})", R"(brand_list|{"a":1})"},
      {R"({"name":"brand_list","arguments":null})", "brand_list|-"},
      {R"(["brand_list"])", "brand_list|-"},
      {R"({})", "error: missing field `name`"},
      {R"(7)", "error: invalid type: integer `7`, expected struct CallToolParams"},
      {R"({"name":1.5})", "error: invalid type: floating point `1.5`, expected a string"},
      {R"([])", "error: invalid length 0, expected struct CallToolParams with 2 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show(read_call_tool_params(parse_json(c.input))), c.expected);
  }
}

TEST(MessagesTest, ReadsIncomingResponses) {
  // An error may be an object or a [code, message] array, and a null error beside a result reads
  // as success. The code must fit a signed 32-bit integer, so 4294967296 (2^32) and -2147483649
  // (one below the int32 minimum) are refused. A float such as 1.0 is refused even though it is
  // whole.
  const std::vector<ReadCase> cases = {
      {R"({"id":3,"result":null})", "3|-|-"},
      {R"({"id":null,"result":{"x":1}})", R"(null|{"x":1}|-)"},
      {R"({"id":"a","error":{"code":-32600,"message":"bad"}})", R"("a"|-|-32600 bad)"},
      {R"({"id":1,"error":[-1,"positional"]})", "1|-|-1 positional"},
      {R"({"id":1,"error":null,"result":2})", "1|2|-"},
      {R"([1])", "1|-|-"},
      {R"({"result":1})", "error: missing field `id`"},
      {R"({"id":1,"error":{"code":4294967296,"message":"x"}})",
       "error: invalid value: integer `4294967296`, expected i32"},
      {R"({"id":1,"error":{"code":-2147483649,"message":"x"}})",
       "error: invalid value: integer `-2147483649`, expected i32"},
      {R"({"id":1,"error":{"code":18446744073709551615,"message":"x"}})",
       "error: invalid value: integer `18446744073709551615`, expected i32"},
      {R"({"id":1,"error":{"code":1.0,"message":"x"}})",
       "error: invalid type: floating point `1.0`, expected i32"},
      {R"({"id":1,"error":{"code":"x","message":"x"}})",
       R"(error: invalid type: string "x", expected i32)"},
      {R"({"id":1,"error":{"code":5}})", "error: missing field `message`"},
      {R"({"id":1,"error":7})", "error: invalid type: integer `7`, expected struct IncomingError"},
      {R"([])", "error: invalid length 0, expected struct IncomingResponse with 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(show(read_incoming_response(parse_json(c.input))), c.expected);
  }
}

TEST(MessagesTest, WritesResponsesCompactly) {
  struct Case {
    JsonRpcResponse response;
    const char* expected;
  };
  // Members come in the order jsonrpc, id, then result or error, and parse_error_response sends a
  // null id with -32700. A json::Written result appears as its text. An object id keeps its member
  // order. A tab in a string is written as \t, while bytes above 0x7F pass through unescaped.
  const std::vector<Case> cases = {
      {success_response(1, json::Object{}), R"({"jsonrpc":"2.0","id":1,"result":{}})"},
      {success_response(2, json::Written(R"({"a":[]})")),
       R"({"jsonrpc":"2.0","id":2,"result":{"a":[]}})"},
      {error_response("a", {ErrorCode::kMethodNotFound, "method not found: foo"}),
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"method not found: foo"}})"},
      {parse_error_response("frame is not a JSON object"),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"frame is not a JSON object"}})"},
      {success_response(parse_json(R"({"z":1,"a":[1.5,null]})"), "tab\there \xC3\xA9"),
       "{\"jsonrpc\":\"2.0\",\"id\":{\"z\":1,\"a\":[1.5,null]},\"result\":\"tab\\there "
       "\xC3\xA9\"}"},
  };
  for (const auto& c : cases) {
    std::string text;
    write_response(c.response, text);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace zarn::mcp
