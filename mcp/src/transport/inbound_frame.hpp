#pragma once
// Classifying one non-empty stdio line: a request, a reply to a server-to-client request, or a
// frame that is answered with a parse error.

#include <string>
#include <string_view>
#include <variant>

#include "server/messages.hpp"

namespace zarn::mcp {

// A line that is answered with -32700 and a null id; `message` says what is wrong.
struct InvalidFrame {
  std::string message;
};

using InboundFrame = std::variant<JsonRpcRequest, IncomingResponse, InvalidFrame>;

// First match wins: text that is not one JSON value ("malformed JSON: {e} at line L column C"),
// a value that is not an object, an object with "method" (a request), an object with "result"
// or "error" (a reply), and anything else.
[[nodiscard]] InboundFrame classify_frame(std::string_view line);

}  // namespace zarn::mcp
