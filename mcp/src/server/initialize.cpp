// The `initialize` handler: reads the client's params, negotiates the protocol version and
// answers with the server's capabilities, identity and instructions.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "server/field_readers.hpp"
#include "server/mcp_server.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp::server";

// Compared in this order; a client asking for another version is offered the last one.
constexpr std::array<std::string_view, 4> kSupportedVersions{"2024-11-05", "2025-03-26",
                                                             "2025-06-18", "2025-11-25"};
constexpr std::string_view kLatestVersion = kSupportedVersions.back();

constexpr std::string_view kInstructions =
    "Zarn serves this project's brand and a catalogue of design skills \u2014 reusable "
    "instruction sheets for common UI surfaces. Before building one, call skills_index: skills "
    "compose, and it says how many of each kind belong in one output. Read every skill you "
    "pick with get_skill and follow it.";

struct ClientInfo {
  std::string name;
  std::string version;
};

struct InitializeParams {
  std::string protocol_version;
  std::optional<ClientInfo> client_info;  // capabilities are read and not kept
};

constexpr std::array<json::FieldSpec, 3> kParamsFields{{
    {"protocolVersion", true},
    {"capabilities", false},
    {"clientInfo", false},
}};

constexpr std::array<json::FieldSpec, 2> kClientInfoFields{{
    {"name", true},
    {"version", true},
}};

std::optional<std::string> read_client_info(const json::Value& value, ClientInfo& out) {
  return json::read_struct(
      value, "ClientInfo", kClientInfoFields,
      [&](std::size_t index, const json::Value& member) -> std::optional<std::string> {
        return detail::read_string(member, index == 0 ? out.name : out.version);
      });
}

std::expected<InitializeParams, std::string> read_initialize_params(const json::Value& value) {
  InitializeParams params;
  auto failure = json::read_struct(
      value, "InitializeParams", kParamsFields,
      [&](std::size_t index, const json::Value& member) -> std::optional<std::string> {
        switch (index) {
          case 0:
            return detail::read_string(member, params.protocol_version);
          case 1:
            return std::nullopt;
          default: {
            if (member.is_null()) {
              params.client_info.reset();
              return std::nullopt;
            }
            ClientInfo info;
            if (auto e = read_client_info(member, info)) return e;
            params.client_info = std::move(info);
            return std::nullopt;
          }
        }
      });
  if (failure) return std::unexpected(std::move(*failure));
  return params;
}

std::string_view negotiate(const std::string& requested) {
  for (std::string_view version : kSupportedVersions) {
    if (requested == version) return version;
  }
  ZARN_LOG(kWarn, kTarget, "client requested unknown protocol version",
           log::display("requested", requested),
           log::display("offering", std::string(kLatestVersion)));
  return kLatestVersion;
}

}  // namespace

std::expected<json::Value, JsonRpcError> McpServer::handle_initialize(
    const std::optional<json::Value>& params) const {
  if (!params) return std::unexpected(JsonRpcError{INVALID_PARAMS, "initialize requires params"});
  auto read = read_initialize_params(*params);
  if (!read) {
    return std::unexpected(
        JsonRpcError{INVALID_PARAMS, "initialize params malformed: " + read.error()});
  }

  if (read->client_info) {
    ZARN_LOG(kInfo, kTarget, "MCP initialize", log::display("client.name", read->client_info->name),
             log::display("client.version", read->client_info->version),
             log::display("client.protocol", read->protocol_version));
  } else {
    ZARN_LOG(kInfo, kTarget, "MCP initialize",
             log::display("client.protocol", read->protocol_version));
  }
  const std::string_view version = negotiate(read->protocol_version);

  json::Object tools;
  tools.append_unchecked("listChanged", false);
  json::Object capabilities;
  capabilities.append_unchecked("tools", std::move(tools));
  capabilities.append_unchecked("sampling", json::Object{});
  json::Object server_info;
  server_info.append_unchecked("name", name_);
  server_info.append_unchecked("version", version_);

  json::Object result;
  result.append_unchecked("protocolVersion", json::Value(version));
  result.append_unchecked("capabilities", std::move(capabilities));
  result.append_unchecked("serverInfo", std::move(server_info));
  result.append_unchecked("instructions", json::Value(kInstructions));
  return json::Value(std::move(result));
}

}  // namespace zarn::mcp
