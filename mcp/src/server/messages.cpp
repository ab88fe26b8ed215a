#include "server/messages.hpp"

#include <array>
#include <utility>

#include "server/field_readers.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

namespace {

constexpr std::array<json::FieldSpec, 4> kRequestFields{{
    {"jsonrpc", true},
    {"id", false},
    {"method", true},
    {"params", false},
}};

constexpr std::array<json::FieldSpec, 2> kCallToolFields{{
    {"name", true},
    {"arguments", false},
}};

constexpr std::array<json::FieldSpec, 3> kResponseFields{{
    {"id", true},
    {"result", false},
    {"error", false},
}};

constexpr std::array<json::FieldSpec, 2> kErrorFields{{
    {"code", true},
    {"message", true},
}};

std::expected<IncomingError, std::string> read_incoming_error(const json::Value& value) {
  IncomingError error;
  auto failure = json::read_struct(
      value, "IncomingError", kErrorFields,
      [&](std::size_t index, const json::Value& member) -> std::optional<std::string> {
        if (index == 0) return detail::read_i32(member, error.code);
        return detail::read_string(member, error.message);
      });
  if (failure) return std::unexpected(std::move(*failure));
  return error;
}

}  // namespace

std::expected<JsonRpcRequest, std::string> read_request(const json::Value& value) {
  JsonRpcRequest request;
  auto failure = json::read_struct(
      value, "JsonRpcRequest", kRequestFields,
      [&](std::size_t index, const json::Value& member) -> std::optional<std::string> {
        switch (index) {
          case 0:
            return detail::read_string(member, request.jsonrpc);
          case 1:
            detail::read_optional_value(member, request.id);
            return std::nullopt;
          case 2:
            return detail::read_string(member, request.method);
          default:
            detail::read_optional_value(member, request.params);
            return std::nullopt;
        }
      });
  if (failure) return std::unexpected(std::move(*failure));
  return request;
}

std::expected<IncomingResponse, std::string> read_incoming_response(const json::Value& value) {
  IncomingResponse response;
  auto failure = json::read_struct(
      value, "IncomingResponse", kResponseFields,
      [&](std::size_t index, const json::Value& member) -> std::optional<std::string> {
        switch (index) {
          case 0:
            response.id = member;
            return std::nullopt;
          case 1:
            detail::read_optional_value(member, response.result);
            return std::nullopt;
          default: {
            if (member.is_null()) {
              response.error.reset();
              return std::nullopt;
            }
            auto error = read_incoming_error(member);
            if (!error) return std::move(error.error());
            response.error = std::move(*error);
            return std::nullopt;
          }
        }
      });
  if (failure) return std::unexpected(std::move(*failure));
  return response;
}

std::expected<CallToolParams, std::string> read_call_tool_params(const json::Value& value) {
  CallToolParams params;
  auto failure = json::read_struct(
      value, "CallToolParams", kCallToolFields,
      [&](std::size_t index, const json::Value& member) -> std::optional<std::string> {
        if (index == 0) return detail::read_string(member, params.name);
        detail::read_optional_value(member, params.arguments);
        return std::nullopt;
      });
  if (failure) return std::unexpected(std::move(*failure));
  return params;
}

JsonRpcResponse success_response(json::Value id, json::Value result) {
  JsonRpcResponse response;
  response.id = std::move(id);
  response.result = std::move(result);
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
