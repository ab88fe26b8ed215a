/*
 * Decodes incoming JSON-RPC requests, responses and tools/call params through constant field
 * tables, and builds and writes outgoing responses. Each table entry names a member, says whether
 * it is required, and gives the reader that stores it. read_message is the one generic path: it
 * default-constructs the record, lets read_record fill it, and returns the record or the reader's
 * error text. write_response streams a response straight into the output string.
 */
#include "server/messages.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "zarn/json/decode.hpp"

namespace zarn::mcp {

namespace {

using json::read_member;

// jsonrpc and method are required. id and params may be absent, and their values are kept as raw
// JSON for the server to interpret.
constexpr std::array<json::RecordField<JsonRpcRequest>, 4> kRequestFields{{
    {"jsonrpc", true, read_member<&JsonRpcRequest::jsonrpc, json::read_string>},
    {"id", false, read_member<&JsonRpcRequest::id, json::read_optional<json::read_value>>},
    {"method", true, read_member<&JsonRpcRequest::method, json::read_string>},
    {"params", false, read_member<&JsonRpcRequest::params, json::read_optional<json::read_value>>},
}};

constexpr std::array<json::RecordField<CallToolParams>, 2> kCallToolFields{{
    {"name", true, read_member<&CallToolParams::name, json::read_string>},
    {"arguments", false,
     read_member<&CallToolParams::arguments, json::read_optional<json::read_value>>},
}};

// code must fit a 32-bit signed integer, which read_i32 checks.
constexpr std::array<json::RecordField<IncomingError>, 2> kErrorFields{{
    {"code", true, read_member<&IncomingError::code, json::read_i32>},
    {"message", true, read_member<&IncomingError::message, json::read_string>},
}};

json::ReadResult read_incoming_error(json::Value&& value, IncomingError& error) {
  return json::read_record(std::move(value), "IncomingError", kErrorFields, error);
}

// Only id is required, so a response with neither result nor error, or with both, is accepted here
// and left to the caller to judge.
constexpr std::array<json::RecordField<IncomingResponse>, 3> kResponseFields{{
    {"id", true, read_member<&IncomingResponse::id, json::read_value>},
    {"result", false,
     read_member<&IncomingResponse::result, json::read_optional<json::read_value>>},
    {"error", false,
     read_member<&IncomingResponse::error, json::read_optional<read_incoming_error>>},
}};

// Reads `value` as the record `type_name` described by `fields`.
template <class T, std::size_t N>
std::expected<T, std::string> read_message(json::Value&& value, std::string_view type_name,
                                           const std::array<json::RecordField<T>, N>& fields) {
  // T must be default-constructible. It is filled in place, and a partly filled record is
  // discarded on failure.
  T message;
  auto read = json::read_record(std::move(value), type_name, fields, message);
  if (!read) return std::unexpected(std::move(read).error());
  return message;
}

}  // namespace

std::expected<JsonRpcRequest, std::string> read_request(json::Value value) {
  return read_message(std::move(value), "JsonRpcRequest", kRequestFields);
}

std::expected<IncomingResponse, std::string> read_incoming_response(json::Value value) {
  return read_message(std::move(value), "IncomingResponse", kResponseFields);
}

std::expected<CallToolParams, std::string> read_call_tool_params(json::Value value) {
  return read_message(std::move(value), "CallToolParams", kCallToolFields);
}

JsonRpcResponse success_response(json::Value id, json::Value result) {
  return {std::move(id), std::move(result)};
}

// Takes JSON text that is already written, which write_response copies verbatim; the cached
// tools/list is sent this way.
JsonRpcResponse success_response(json::Value id, json::Written result) {
  return {std::move(id), std::move(result)};
}

JsonRpcResponse error_response(json::Value id, JsonRpcError error) {
  return {std::move(id), std::move(error)};
}

JsonRpcResponse parse_error_response(std::string message) {
  // A parse error has no request id to echo, so the response id is a default json::Value.
  return error_response(json::Value(), {ErrorCode::kParseError, std::move(message)});
}

void write_response(const JsonRpcResponse& response, std::string& out) {
  // Written member by member so that a large result is not copied into a temporary object.
  json::Writer writer(out);
  writer.object_begin();
  writer.key("jsonrpc");
  writer.value("2.0");
  writer.key("id");
  writer.value(response.id);
  // The outcome holds exactly one of three forms: a value to serialise, pre-written text inserted
  // raw, or an error object with code and message.
  if (const auto* result = std::get_if<json::Value>(&response.outcome)) {
    writer.key("result");
    writer.value(*result);
  } else if (const auto* written = std::get_if<json::Written>(&response.outcome)) {
    writer.key("result");
    writer.raw(*written);
  } else {
    const auto& error = std::get<JsonRpcError>(response.outcome);
    writer.key("error");
    writer.object_begin();
    writer.key("code");
    // The error code is widened to 64 bits for the writer; -32601, for example, is written as that
    // same number.
    writer.value(static_cast<std::int64_t>(error.code));
    writer.key("message");
    writer.value(error.message);
    writer.object_end();
  }
  writer.object_end();
}

}  // namespace zarn::mcp
