/*
 * Sorts one line of stdio input into a request, a reply or an invalid frame by the keys of its
 * top-level object, then hands the whole parsed value to the matching reader.
 */
#include "transport/inbound_frame.hpp"

#include <utility>

#include "zarn/json/reader.hpp"

namespace zarn::mcp {

InboundFrame classify_frame(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return InvalidFrame{"malformed JSON: " + parsed.error().to_string()};
  const json::Object* object = parsed->if_object();
  if (object == nullptr) return InvalidFrame{"frame is not a JSON object"};

  // Checked before "result" and "error", so an object holding both "method" and "result" is read
  // as a request.
  if (object->contains("method")) {
    auto request = read_request(std::move(*parsed));
    if (!request) return InvalidFrame{"malformed request: " + request.error()};
    return std::move(*request);
  }
  if (object->contains("result") || object->contains("error")) {
    auto response = read_incoming_response(std::move(*parsed));
    if (!response) return InvalidFrame{"malformed response: " + response.error()};
    return std::move(*response);
  }
  return InvalidFrame{"frame is neither a request nor a response"};
}

}  // namespace zarn::mcp
