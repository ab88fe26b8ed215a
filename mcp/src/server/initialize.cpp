/*
 * Answers the MCP initialize request. The params are read against field tables into
 * InitializeParams, the client is logged, and the requested protocol version is matched against
 * kSupportedVersions. Every successful reply carries the negotiated version, fixed capabilities,
 * the server's name and version, and kInstructions. Only missing or unreadable params produce an
 * error.
 */
#include "server/initialize.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "zarn/json/decode.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp::server";

// Compared in this order; a client asking for another version is offered the last one.
constexpr std::array<std::string_view, 4> kSupportedVersions{"2024-11-05", "2025-03-26",
                                                             "2025-06-18", "2025-11-25"};
// Adding a version at the end of the array also changes what every unmatched request is offered.
constexpr std::string_view kLatestVersion = kSupportedVersions.back();

// Sent unchanged as the instructions member of every successful initialize result.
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

// When clientInfo is present, both name and version are required; a missing one fails the whole
// initialize with -32602.
constexpr std::array<json::RecordField<ClientInfo>, 2> kClientInfoFields{{
    {"name", true, json::read_member<&ClientInfo::name, json::read_string>},
    {"version", true, json::read_member<&ClientInfo::version, json::read_string>},
}};

json::ReadResult read_client_info(json::Value&& value, ClientInfo& info) {
  return json::read_record(std::move(value), "ClientInfo", kClientInfoFields, info);
}

// Only protocolVersion is required. capabilities is accepted with any value and dropped by a
// reader that stores nothing.
constexpr std::array<json::RecordField<InitializeParams>, 3> kParamsFields{{
    {"protocolVersion", true,
     json::read_member<&InitializeParams::protocol_version, json::read_string>},
    // Any value: read and not kept.
    {"capabilities", false, [](json::Value&&, InitializeParams&) { return json::ReadResult(); }},
    {"clientInfo", false,
     json::read_member<&InitializeParams::client_info, json::read_optional<read_client_info>>},
}};

// Exact string match only. Any other text, an empty one included, gets the last supported version
// and a warning, with the request clipped for the log.
std::string_view negotiate(const std::string& requested) {
  for (std::string_view version : kSupportedVersions) {
    if (requested == version) return version;
  }
  ZARN_LOG(kWarn, kTarget, "client requested unknown protocol version",
           log::display("requested", log::clipped(requested)),
           log::display("offering", std::string(kLatestVersion)));
  return kLatestVersion;
}

}  // namespace

std::expected<json::Value, JsonRpcError> handle_initialize(std::string_view server_name,
                                                           std::string_view server_version,
                                                           std::optional<json::Value> params) {
  // Missing params and malformed params both map to -32602; the malformed case adds the reader's
  // error text.
  if (!params) {
    return std::unexpected(JsonRpcError{ErrorCode::kInvalidParams, "initialize requires params"});
  }
  InitializeParams request;
  if (auto r = json::read_record(std::move(*params), "InitializeParams", kParamsFields, request);
      !r) {
    return std::unexpected(JsonRpcError{ErrorCode::kInvalidParams,
                                        "initialize params malformed: " + std::move(r).error()});
  }

  // The client-supplied name, version and protocol are clipped before they reach the log.
  if (request.client_info) {
    ZARN_LOG(kInfo, kTarget, "MCP initialize",
             log::display("client.name", log::clipped(request.client_info->name)),
             log::display("client.version", log::clipped(request.client_info->version)),
             log::display("client.protocol", log::clipped(request.protocol_version)));
  } else {
    ZARN_LOG(kInfo, kTarget, "MCP initialize",
             log::display("client.protocol", log::clipped(request.protocol_version)));
  }
  const std::string_view version = negotiate(request.protocol_version);

  // The result has the shape {"protocolVersion",
  // "capabilities":{"tools":{"listChanged":false},"sampling":{}}, "serverInfo":{"name","version"},
  // "instructions"}. listChanged is false because the registry is fixed after start-up.
  json::Object tools;
  tools.append_unchecked("listChanged", false);
  json::Object capabilities;
  capabilities.append_unchecked("tools", std::move(tools));
  capabilities.append_unchecked("sampling", json::Object{});
  json::Object server_info;
  server_info.append_unchecked("name", json::Value(server_name));
  server_info.append_unchecked("version", json::Value(server_version));

  json::Object result;
  result.append_unchecked("protocolVersion", json::Value(version));
  result.append_unchecked("capabilities", std::move(capabilities));
  result.append_unchecked("serverInfo", std::move(server_info));
  result.append_unchecked("instructions", json::Value(kInstructions));
  return json::Value(std::move(result));
}

}  // namespace zarn::mcp
