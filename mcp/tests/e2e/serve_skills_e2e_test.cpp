// The whole tool set of `zarn-mcp serve --stdio` and the skill tools, on the real binary.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serve_session.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp::test {
namespace {

// Runs the initialize handshake, checks that the requested protocol version is echoed and that the
// server name and version are reported, then checks that tools/list gives all ten tools in name
// order.
TEST(ServeToolsE2eTest, InitializeThenTheTenToolsInNameOrder) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  const json::Value init = s.request(
      "initialize",
      R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"agent","version":"1.0"}})");
  const json::Value* result = init.find("result");
  ASSERT_NE(result, nullptr) << json::to_compact(init);
  EXPECT_EQ(json::to_compact(*result->find("protocolVersion")), R"("2025-06-18")");
  EXPECT_EQ(json::to_compact(*result->find("serverInfo")), R"({"name":"zarn","version":"0.2.0"})");

  const json::Value list = s.request("tools/list");
  std::vector<std::string> names;
  for (const json::Value& tool : list.find("result")->find("tools")->as_array()) {
    names.push_back(tool.find("name")->as_string());
  }
  const std::vector<std::string> expected = {
      "brand_get_component", "brand_get_full", "brand_get_tokens",      "brand_list",
      "canvas_list_files",   "get_skill",      "project_get_directory", "project_get_info",
      "project_list",        "skills_index"};
  EXPECT_EQ(names, expected);

  // finish closes stdin, so exit code 0 shows the server ends cleanly at end of input; the startup
  // log line on stderr carries the ServeOptions defaults starter and demo.
  const ProcessResult done = s.finish();
  EXPECT_TRUE(done.exited_with(0));
  EXPECT_NE(done.err.find(" INFO zarn-mcp starting server=zarn version=0.2.0 brand_id=starter "
                          "project_id=demo tools=10\n"),
            std::string::npos)
      << done.err;
}

TEST(ServeToolsE2eTest, SkillsIndexAndGetSkill) {
  ServeSession s;
  ASSERT_TRUE(s.ok());

  // An unrelated argument object is passed and must be accepted; the index holds 48 skills, and
  // its first and last names are checked.
  const json::Value index = s.tool_value("skills_index", R"({"x":1})");
  const json::Array& skills = index.find("result")->as_array();
  ASSERT_EQ(skills.size(), 48u);
  EXPECT_EQ(skills.front().find("name")->as_string(), "agency-grid-layout-minimal");
  EXPECT_EQ(skills.back().find("name")->as_string(), "technical-wireframe-info-layout");

  const json::Value skill = s.tool_value("get_skill", R"({"name":"company-logos"})");
  const json::Value& entry = *skill.find("result");
  EXPECT_EQ(entry.find("kind")->as_string(), "technique");
  EXPECT_EQ(json::to_compact(*entry.find("roles_used")),
            R"(["ACTION","BACKGROUND","SURFACE","TEXT","MUTED","ON-ACTION"])");
  EXPECT_TRUE(entry.find("body")->as_string().starts_with("# "));

  // Skill names match case-sensitively: a differently cased name comes back as a tool result with
  // isError set, not as a protocol error.
  const auto missing = tool_reply(s.call_tool("get_skill", R"({"name":"Company-Logos"})"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->is_error);
  EXPECT_EQ(missing->text,
            R"(no skill named "Company-Logos"; call skills_index for the available names)");

  // With no arguments at all, the call is rejected as a JSON-RPC error with the invalid-params
  // code -32602 instead of a tool result.
  const auto rejected = error_reply(s.call_tool("get_skill"));
  ASSERT_TRUE(rejected.has_value());
  EXPECT_EQ(rejected->code, -32602);
  EXPECT_EQ(rejected->message, "get_skill: invalid type: null, expected struct GetSkillArgs");

  EXPECT_TRUE(s.finish().exited_with(0));
}

}  // namespace
}  // namespace zarn::mcp::test
