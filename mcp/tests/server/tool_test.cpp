/*
 * Checks that ToolRegistry replaces a tool registered under the same name and looks names up
 * exactly, and how CallToolResult turns a tool's value or failure into text content.
 */
#include "server/tool.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::parse_json;

// Once the test's own pointer is moved away, the registry's hold is the only one left on the first
// tool. Replacing it under "x" must release it, which makes the weak_ptr expire. Lookups match
// names exactly, so "X" and "x " find nothing.
TEST(ToolRegistryTest, RegisteringTheSameNameReplacesAndReleases) {
  ToolRegistry tools;
  auto first = std::make_shared<testing::FnTool>("x", nullptr);
  std::weak_ptr<testing::FnTool> watch = first;
  tools.register_tool(std::move(first));
  auto second = std::make_shared<testing::FnTool>("x", nullptr);
  const Tool* second_ptr = second.get();
  tools.register_tool(std::move(second));
  EXPECT_EQ(tools.size(), 1u);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(tools.find("x").get(), second_ptr);
  EXPECT_EQ(tools.find("X"), nullptr);
  EXPECT_EQ(tools.find("x "), nullptr);
}

TEST(CallToolResultTest, WritesValuesAsIndentedJson) {
  struct Case {
    const char* value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {R"({"result":[1,2],"x":{}})", "{\n  \"result\": [\n    1,\n    2\n  ],\n  \"x\": {}\n}"},
      {"null", "null"},
      {"{}", "{}"},
      {"[]", "[]"},
      {R"({"b":{"c":"t\u00e9\n"},"a":[[]]})",
       "{\n  \"b\": {\n    \"c\": \"t\xC3\xA9\\n\"\n  },\n  \"a\": [\n    []\n  ]\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto result = CallToolResult::from_value(parse_json(c.value));
    EXPECT_EQ(result.text, c.text);
    EXPECT_FALSE(result.is_error);
  }
  // A default json::Value writes as null, and from_failure keeps the message as given with isError
  // set.
  EXPECT_EQ(json::to_compact(CallToolResult::from_value(json::Value()).to_json()),
            R"({"content":[{"type":"text","text":"null"}],"isError":false})");
  EXPECT_EQ(json::to_compact(CallToolResult::from_failure("a\nb").to_json()),
            R"({"content":[{"type":"text","text":"a\nb"}],"isError":true})");
}

}  // namespace
}  // namespace zarn::mcp
