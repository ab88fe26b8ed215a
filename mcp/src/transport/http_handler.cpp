/*
 * Turns an HTTP request into the reply to send. screen_request refuses by Origin, Host, route and
 * content type. Only a request it passes has its body, once read in full, given to
 * handle_mcp_body, which parses JSON, reads a JSON-RPC request from it and awaits the server.
 * Refusals come from small helpers with a fixed status and text.
 */
#include "transport/http_handler.hpp"

#include <optional>
#include <utility>

#include "transport/content_type.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp::transport::http";
constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";
// Room for a small response before the buffer has to grow.
constexpr std::size_t kInitialResponseBuffer = 128;

// Every text refusal carries a plain-text UTF-8 content type and no Allow header.
HttpReply text_reply(unsigned status, std::string body) {
  return HttpReply{status, std::string(kTextContentType), {}, std::move(body)};
}

// The path of an origin-form target ("/mcp?x=1") or of an absolute-form one
// ("http://host/mcp?x=1"); "*" and other forms are returned as they are.
std::string_view target_path(std::string_view target) {
  if (!target.starts_with('/')) {
    std::size_t scheme_end = target.find("://");
    if (scheme_end != std::string_view::npos) {
      std::string_view after_authority = target.substr(scheme_end + 3);
      std::size_t path_start = after_authority.find_first_of("/?");
      if (path_start == std::string_view::npos || after_authority[path_start] == '?') return "/";
      target = after_authority.substr(path_start);
    }
  }
  return target.substr(0, target.find('?'));
}

}  // namespace

Route route_request(std::string_view method, std::string_view target) {
  // Compared exactly, so "/mcp/" or "/MCP" is not found, whatever the method.
  if (target_path(target) != "/mcp") return Route::kNotFound;
  return method == "POST" ? Route::kMcpPost : Route::kMethodNotAllowed;
}

HttpReply json_rpc_http_response(unsigned status, const JsonRpcResponse& response) {
  std::string body;
  body.reserve(kInitialResponseBuffer);
  write_response(response, body);
  return HttpReply{status, "application/json", {}, std::move(body)};
}

HttpReply unsupported_media_type_reply() {
  return text_reply(415, "Expected request with `Content-Type: application/json`");
}

HttpReply body_too_large_reply() {
  return text_reply(413, "Failed to buffer the request body: length limit exceeded");
}

HttpReply body_read_failed_reply(std::string_view error) {
  return text_reply(400, "Failed to buffer the request body: " + std::string(error));
}

HttpReply server_busy_reply() {
  return text_reply(503, "Failed to buffer the request body: too many request bodies at once");
}

HttpReply bad_request_reply() { return HttpReply{400, {}, {}, {}}; }

HttpReply not_found_reply() { return HttpReply{404, {}, {}, {}}; }

HttpReply method_not_allowed_reply() { return HttpReply{405, {}, "POST", {}}; }

std::optional<HttpReply> screen_request(const RequestHead& head, const OriginCheck& origins) {
  // Every Origin field must name a local origin; a request with no Origin field passes this check.
  for (const std::string& origin : head.origins) {
    if (!OriginCheck::is_local_origin(origin)) {
      ZARN_LOG(kWarn, kTarget, "HTTP request refused: origin not allowed",
               log::quoted("origin", log::clipped(origin)));
      return text_reply(403, "Forbidden: origin not allowed");
    }
  }
  for (const std::string& host : head.hosts) {
    // Host, unlike Origin, is judged by the OriginCheck instance passed in rather than by a static
    // test.
    if (!origins.allows_host(host)) {
      ZARN_LOG(kWarn, kTarget, "HTTP request refused: host not allowed",
               log::quoted("host", log::clipped(host)));
      return text_reply(403, "Forbidden: host not allowed");
    }
  }
  switch (route_request(head.method, head.target)) {
    case Route::kMcpPost:
      break;
    case Route::kMethodNotAllowed:
      return method_not_allowed_reply();
    case Route::kNotFound:
      return not_found_reply();
  }
  // A missing Content-Type and one not accepted as JSON get the same 415.
  if (!head.content_type || !is_json_content_type(*head.content_type)) {
    return unsupported_media_type_reply();
  }
  return std::nullopt;
}

boost::asio::awaitable<HttpReply> handle_mcp_body(std::shared_ptr<McpServer> server,
                                                  std::string body) {
  auto value = json::parse_located(body);
  // Drops the raw text before the server is awaited, so the request does not hold both the body
  // and the parsed value while it is handled.
  body = std::string();  // the parsed value is all that is needed from here on
  if (!value) {
    co_return text_reply(400,
                         "Failed to parse the request body as JSON: " + value.error().to_string());
  }
  auto request = read_request(std::move(*value));
  // Valid JSON that is not a JSON-RPC request is answered in-band: status 200 with a parse-error
  // response, not an HTTP error.
  if (!request) {
    ZARN_LOG(kWarn, kTarget, "HTTP frame failed to parse",
             log::display("error", log::clipped(request.error())));
    co_return json_rpc_http_response(200,
                                     parse_error_response("malformed JSON: " + request.error()));
  }
  std::optional<JsonRpcResponse> response = co_await server->handle_request(std::move(*request));
  // No response, as for a notification, gives 202 Accepted with no body.
  if (!response) co_return HttpReply{202, {}, {}, {}};
  co_return json_rpc_http_response(200, *response);
}

}  // namespace zarn::mcp
