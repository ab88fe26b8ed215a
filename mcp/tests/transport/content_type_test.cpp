/*
 * Checks is_json_content_type against valid and invalid Content-Type values, one case per row.
 */
#include "transport/content_type.hpp"

#include <string>

#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

// The rows set out the rules. Type and subtype compare case-insensitively, and the subtype must be
// exactly json or end in "+json". Parameters follow a semicolon, with spaces or tabs allowed
// around it. Each parameter needs a name, an equals sign and a non-empty token or closed quoted
// string of visible ASCII. A lone trailing semicolon is allowed.
TEST(JsonContentType, AcceptsJsonMediaTypesOnly) {
  struct Case {
    std::string value;
    bool json;
  };
  const Case cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"application/json ; a=b ;c=\"x\\\"y\"", true},
      {"application/json;", true},
      {"APPLICATION/JSON", true},
      {"Application/Json; Charset=UTF-8", true},
      {"application/vnd.api+json", true},
      {"application/problem+JSON", true},
      {"application/a+b+json", true},
      {"application/json\t;\tcharset=utf-8", true},
      {"text/json", false},
      {"text/plain", false},
      {"application/*", false},
      {"*/*", false},
      {"application/jsonx", false},
      {"application/json+xml", false},
      {"application/x-json", false},
      {"json", false},
      {"application/", false},
      {"/json", false},
      {"", false},
      {"application/json charset=utf-8", false},  // parameters need a semicolon
      {"application/json; charset", false},
      {"application/json; charset=", false},
      {"application/json; charset=\"utf-8", false},
      {"application/json; charset=utf-8\x01", false},
      {"application/json; charset=\xC3\xA9", false},  // not visible ASCII
      {"application /json", false},
  };
  for (const auto& c : cases) {
    // The value is printed in quotes so leading, trailing or odd whitespace shows in a failure.
    EXPECT_EQ(is_json_content_type(c.value), c.json) << '"' << c.value << '"';
  }
}

}  // namespace
}  // namespace zarn::mcp
