#pragma once
// The test that decides whether a POST body is JSON, made on the request's Content-Type value
// before any of the body is read.

#include <string_view>

namespace zarn::mcp {

// True when `value` is visible ASCII (tab allowed) and parses as a media type
// `type "/" subtype *( OWS ";" OWS [ name "=" value ] )` whose type is "application" and whose
// subtype is "json" or ends in the suffix "+json", ignoring ASCII case. Parameters (a charset,
// say) are allowed and ignored: "application/json; charset=utf-8" and
// "application/vnd.api+json" pass, "text/json" and "application/*" do not.
[[nodiscard]] bool is_json_content_type(std::string_view value);

}  // namespace zarn::mcp
