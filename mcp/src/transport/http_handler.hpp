#pragma once
// The HTTP face of the MCP server without sockets: which route a request takes, the canned
// refusals, and the handling of a POST /mcp body once it has been read in full. Each function
// returns the reply to send; none fails. Safe to call from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/mcp_server.hpp"
#include "server/messages.hpp"
#include "transport/http_request_parser.hpp"
#include "transport/origin_check.hpp"

namespace zarn::mcp {

// One HTTP response before it is put on the wire. Content-Length and Date are added there.
struct HttpReply {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string allow;         // empty: no Allow header
  std::string body;

  friend bool operator==(const HttpReply&, const HttpReply&) = default;
};

enum class Route {
  kMcpPost,           // POST /mcp: the MCP handler
  kMethodNotAllowed,  // /mcp with another method: 405
  kNotFound,          // any other path: 404
};

// Routes on the path of `target` (the query string is ignored, case and a trailing slash
// count) and then on the method, compared exactly.
[[nodiscard]] Route route_request(std::string_view method, std::string_view target);

// Status `status`, Content-Type "application/json" and `response` in compact form.
[[nodiscard]] HttpReply json_rpc_http_response(unsigned status, const JsonRpcResponse& response);

// 415: the Content-Type header is missing or not JSON.
[[nodiscard]] HttpReply unsupported_media_type_reply();
// 413: the body is longer than kMaxBodyBytes.
[[nodiscard]] HttpReply body_too_large_reply();
// 400: reading the body failed; `error` is the connection's error text.
[[nodiscard]] HttpReply body_read_failed_reply(std::string_view error);
// 503: bodies already held by other requests take the whole body budget.
[[nodiscard]] HttpReply server_busy_reply();
// 400 with an empty body: the request head could not be parsed.
[[nodiscard]] HttpReply bad_request_reply();
[[nodiscard]] HttpReply not_found_reply();
// 405 with "Allow: POST".
[[nodiscard]] HttpReply method_not_allowed_reply();

// Decides from its head alone whether a request goes to the MCP handler: nullopt for a POST to
// /mcp with a JSON content type, else the refusal to send, in this order of checks: 403 for an
// Origin or Host that names a foreign host (logged as a WARN), 404 or 405 by route, 415 by
// content type.
[[nodiscard]] std::optional<HttpReply> screen_request(const RequestHead& head,
                                                      const OriginCheck& origins);

// Answers a POST /mcp whose content type passed and whose body was read in full: 400 when the
// body is not one JSON value, 200 with -32700 when the value is not a request (logged as a
// WARN), 202 with an empty body for a notification, else 200 with the server's response.
[[nodiscard]] boost::asio::awaitable<HttpReply> handle_mcp_body(std::shared_ptr<McpServer> server,
                                                                std::string body);

}  // namespace zarn::mcp
