#include "server/messages.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "zarn/json/decode.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

namespace {

using json::read_member;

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

constexpr std::array<json::RecordField<IncomingError>, 2> kErrorFields{{
    {"code", true, read_member<&IncomingError::code, json::read_i32>},
    {"message", true, read_member<&IncomingError::message, json::read_string>},
}};

json::ReadResult read_incoming_error(json::Value&& value, IncomingError& error) {
  return json::read_record(std::move(value), "IncomingError", kErrorFields, error);
}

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
  JsonRpcResponse response;
  response.id = std::move(id);
  response.result = std::move(result);
  return response;
}

JsonRpcResponse success_response(json::Value id,
                                 std::shared_ptr<const std::string> written_result) {
  JsonRpcResponse response;
  response.id = std::move(id);
  response.written_result = std::move(written_result);
  return response;
}

JsonRpcResponse error_response(json::Value id, std::int32_t code, std::string message) {
  return error_response(std::move(id), JsonRpcError{code, std::move(message)});
}

JsonRpcResponse error_response(json::Value id, JsonRpcError error) {
  JsonRpcResponse response;
  response.id = std::move(id);
  response.error = std::move(error);
  return response;
}

void write_response(const JsonRpcResponse& response, std::string& out) {
  // Written member by member so that a large result is not copied into a temporary object.
  out += "{\"jsonrpc\":";
  json::write_string(response.jsonrpc, out);
  out += ",\"id\":";
  json::write_compact(response.id, out);
  if (response.result) {
    out += ",\"result\":";
    json::write_compact(*response.result, out);
  } else if (response.written_result) {
    out += ",\"result\":";
    out += *response.written_result;
  }
  if (response.error) {
    out += ",\"error\":{\"code\":";
    out += std::to_string(response.error->code);
    out += ",\"message\":";
    json::write_string(response.error->message, out);
    out += '}';
  }
  out += '}';
}

std::string to_compact(const JsonRpcResponse& response) {
  std::string out;
  write_response(response, out);
  return out;
}

}  // namespace zarn::mcp
