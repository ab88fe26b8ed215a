/*
 * Tests the two catalogue tools built from table rows: skills_index, which lists every skill, and
 * get_skill, which returns one skill by exact name. It checks their names, descriptions and input
 * schemas, then how GetSkillArgs reads arguments from an object or from a one-element array. The
 * listing is compared entry by entry with core::skill_catalogue(), and the full get_skill result
 * and its failures are checked. The last test checks how those failures reach a client through the
 * server's dispatcher. Small helpers call a tool directly and render its outcome as text, so
 * results and failures can be compared with plain string equality.
 */
#include "tools/skill_tools.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/messages.hpp"
#include "tools/tool_table.hpp"
#include "zarn/core/skills/catalogue.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::parse_json;
using testing::run;

// Runs the tool on arguments written as JSON text, which is how every test here passes them.
std::expected<json::Value, ToolError> call(const Tool& tool, std::string_view arguments) {
  return testing::call_for_value(tool, arguments);
}

// Folds success and failure into one string so EXPECT_EQ can compare two outcomes of either kind.
// A failure renders as "error: " plus its message, so the error kind takes no part in the
// comparison.
std::string result_json(const std::expected<json::Value, ToolError>& outcome) {
  if (!outcome) return "error: " + outcome.error().message;
  return json::to_compact(*outcome);
}

// ---------------------------------------------------------------------------------------------
// Tool descriptions and schemas

TEST(SkillToolsTest, NamesDescriptionsAndSchemas) {
  // Both tools are built from their table rows with an empty ToolContext, as in every direct call
  // in this file.
  const TableTool index(kSkillsIndex, {});
  const TableTool get(kGetSkill, {});
  EXPECT_EQ(index.name(), "skills_index");
  EXPECT_EQ(get.name(), "get_skill");

  // One line each, with em dashes (and, for get_skill, an ellipsis) in UTF-8.
  EXPECT_EQ(index.description().size(), 1177u);
  // The exact lengths pin the whole text, while these prefix, suffix and fragment checks show
  // where it drifted when a length changes.
  EXPECT_TRUE(index.description().starts_with("Catalogue of Zarn design skills: reusable "));
  EXPECT_TRUE(index.description().ends_with(
      "the active brand's real colours are substituted when the page renders."));
  // The fragment holds the raw multi-byte sequence, so an ASCII hyphen written in its place would
  // fail this search.
  EXPECT_NE(index.description().find("common UI surface \xE2\x80\x94 if a skill covers"),
            std::string_view::npos);
  EXPECT_EQ(get.description().size(), 567u);
  EXPECT_TRUE(get.description().starts_with("Return one Zarn design skill in full: "));
  EXPECT_TRUE(get.description().ends_with("do not substitute brand values yourself."));
  EXPECT_NE(get.description().find("--zarn-text, \xE2\x80\xA6) rather than by hex"),
            std::string_view::npos);

  // The schema allows no properties, yet SkillsIndexTest shows that direct calls with extra
  // properties or other shapes still succeed.
  EXPECT_EQ(json::to_compact(index.input_schema()),
            R"({"type":"object","properties":{},"additionalProperties":false})");
  // The comparison is on compact text, so reordering the schema's keys breaks it as surely as
  // changing a value would.
  EXPECT_EQ(json::to_compact(get.input_schema()),
            R"({"type":"object","properties":{"name":{"type":"string","description":)"
            R"("Skill name as listed by skills_index (e.g. \"company-logos\"). Matched )"
            R"(exactly."}},"required":["name"],"additionalProperties":false})");
}

// ---------------------------------------------------------------------------------------------
// Arguments

struct ArgsCase {
  // JSON text handed to parse_json and then to GetSkillArgs::from_arguments.
  const char* arguments;
  std::optional<std::string> name;  // nullopt: `error` is expected
  // Expected error message; it is unused when `name` is set.
  const char* error;
};

// The cases set out the reading rules. An object needs a string "name", matched case-sensitively,
// and extra fields are ignored. A repeated key keeps the later value ("a" then "b" gives "b"). An
// empty name is accepted here and only fails later, at lookup. An array is read by position and
// must hold exactly one string. Any other top-level value fails with a message that names struct
// GetSkillArgs.
TEST(GetSkillArgsTest, ReadsObjectsAndOneElementArrays) {
  const std::vector<ArgsCase> cases = {
      {R"({"name":"company-logos"})", "company-logos", ""},
      {R"({"name":"landing-page","extra":true})", "landing-page", ""},
      {R"({"name":"a","name":"b"})", "b", ""},
      {R"({"name":""})", "", ""},
      {R"(["landing-page"])", "landing-page", ""},
      {"{}", std::nullopt, "missing field `name`"},
      {R"({"Name":"x"})", std::nullopt, "missing field `name`"},
      {R"({"name":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"name":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"name":["x"]})", std::nullopt, "invalid type: sequence, expected a string"},
      {"null", std::nullopt, "invalid type: null, expected struct GetSkillArgs"},
      {"5", std::nullopt, "invalid type: integer `5`, expected struct GetSkillArgs"},
      {R"("company-logos")", std::nullopt,
       R"(invalid type: string "company-logos", expected struct GetSkillArgs)"},
      {"[]", std::nullopt, "invalid length 0, expected struct GetSkillArgs with 1 element"},
      {R"([null])", std::nullopt, "invalid type: null, expected a string"},
      {R"(["a","b"])", std::nullopt, "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto args = GetSkillArgs::from_arguments(parse_json(c.arguments));
    if (c.name) {
      // ASSERT leaves the whole test, so rows after a failing one are not run; the unexpected
      // message is printed first.
      ASSERT_TRUE(args.has_value()) << args.error().message;
      EXPECT_EQ(args->name, *c.name);
    } else {
      ASSERT_FALSE(args.has_value());
      // Every argument failure is kInvalidArguments, which keeps it apart from the kFailed used
      // for an unknown skill.
      EXPECT_EQ(args.error().kind, ToolError::Kind::kInvalidArguments);
      EXPECT_EQ(args.error().message, c.error);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// skills_index

TEST(SkillsIndexTest, ListsEveryCatalogueEntryWhateverTheArguments) {
  const TableTool index(kSkillsIndex, {});
  // The outcome for "null" is the reference: each other shape must render identically, so
  // arguments are ignored entirely rather than merely tolerated.
  const auto expected = call(index, "null");
  ASSERT_TRUE(expected.has_value()) << expected.error().message;
  // These include an empty array and a bare string, both of which get_skill rejects.
  for (const char* arguments : {R"({"x":1})", "[]", "{}", R"("anything")"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(result_json(call(index, arguments)), result_json(expected));
  }

  // The outcome is an object with exactly one member, "result", which holds the array of entries.
  const json::Object& wrapper = expected->as_object();
  ASSERT_EQ(wrapper.size(), 1u);
  const json::Array& entries = wrapper.begin()->second.as_array();
  EXPECT_EQ(wrapper.begin()->first, "result");

  // Entries must come one per skill and in the catalogue's iteration order, so a single iterator
  // steps along in parallel.
  const core::SkillCatalogue& catalogue = core::skill_catalogue();
  ASSERT_EQ(entries.size(), catalogue.size());
  auto skill = catalogue.begin();
  for (const json::Value& entry : entries) {
    // Post-increment pairs this entry with the current skill, then moves to the next one for the
    // following pass.
    const core::Skill& s = (skill++)->second;
    SCOPED_TRACE(std::string(s.name));
    // Each index entry carries exactly name, description, kind and roles_used, in that order;
    // provenance and body come only from get_skill.
    json::Object want;
    want.append_unchecked("name", s.name);
    want.append_unchecked("description", s.description);
    want.append_unchecked("kind", s.kind);
    json::Array roles;
    for (std::string_view role : s.roles_used) roles.emplace_back(role);
    want.append_unchecked("roles_used", std::move(roles));
    EXPECT_EQ(json::to_compact(entry), json::to_compact(want));
  }
}

// The count and the first and last names pin the catalogue contents, so adding, removing or
// renaming a skill means updating them.
TEST(SkillsIndexTest, FullCatalogueStartsWithTheFirstName) {
  // call returns its outcome by value, so the temporary tool may end with this statement.
  const auto listed = call(TableTool(kSkillsIndex, {}), "{}");
  ASSERT_TRUE(listed.has_value());
  const json::Array& entries = listed->find("result")->as_array();
  ASSERT_EQ(entries.size(), 48u);
  EXPECT_EQ(*entries.front().find("name"), json::Value("agency-grid-layout-minimal"));
  EXPECT_EQ(*entries.back().find("name"), json::Value("technical-wireframe-info-layout"));
}

// ---------------------------------------------------------------------------------------------
// get_skill

TEST(GetSkillTest, ReturnsTheFullEntry) {
  const TableTool get(kGetSkill, {});
  // Description, provenance and body are read from the catalogue so that editing the text does not
  // break the test, while name, kind and roles are spelled out.
  const core::Skill* skill = core::skill_catalogue().find("company-logos");
  ASSERT_NE(skill, nullptr);

  const auto outcome = call(get, R"({"name":"company-logos"})");
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  json::Object want;
  want.append_unchecked("name", "company-logos");
  want.append_unchecked("description", skill->description);
  want.append_unchecked("kind", "technique");
  // Roles appear in the catalogue's stated order, not sorted.
  want.append_unchecked(
      "roles_used", json::Array{"ACTION", "BACKGROUND", "SURFACE", "TEXT", "MUTED", "ON-ACTION"});
  // get_skill appends provenance and body after the four index fields and wraps the entry under
  // "result" just as the index does.
  want.append_unchecked("provenance", skill->provenance);
  want.append_unchecked("body", skill->body);
  json::Object wrapped;
  wrapped.append_unchecked("result", std::move(want));
  EXPECT_EQ(json::to_compact(*outcome), json::to_compact(wrapped));

  const json::Value& entry = *outcome->find("result");
  EXPECT_TRUE(entry.find("body")->as_string().starts_with("# "));
  EXPECT_TRUE(entry.find("description")->as_string().starts_with("Use when "));

  // The other accepted shapes give the same result.
  EXPECT_EQ(result_json(call(get, R"(["company-logos"])")), result_json(outcome));
  // Key order within the arguments object does not matter.
  EXPECT_EQ(result_json(call(get, R"({"extra":true,"name":"company-logos"})")),
            result_json(outcome));
}

// Lookup is exact: a change of case or a leading space fails. An empty name passes argument
// parsing and then fails as kFailed. The message quotes the name as given, with embedded quotes
// and newlines left unescaped, as the "a\"b\nc" row shows.
TEST(GetSkillTest, Failures) {
  struct Case {
    const char* arguments;
    ToolError::Kind kind;
    const char* message;
  };
  const std::vector<Case> cases = {
      {R"({"name":"Company-Logos"})", ToolError::Kind::kFailed,
       "no skill named \"Company-Logos\"; call skills_index for the available names"},
      {R"({"name":" company-logos"})", ToolError::Kind::kFailed,
       "no skill named \" company-logos\"; call skills_index for the available names"},
      {R"({"name":""})", ToolError::Kind::kFailed,
       "no skill named \"\"; call skills_index for the available names"},
      {R"({"name":"a\"b\nc"})", ToolError::Kind::kFailed,
       "no skill named \"a\"b\nc\"; call skills_index for the available names"},
      {"{}", ToolError::Kind::kInvalidArguments, "missing field `name`"},
      {R"({"name":5})", ToolError::Kind::kInvalidArguments,
       "invalid type: integer `5`, expected a string"},
      {"null", ToolError::Kind::kInvalidArguments,
       "invalid type: null, expected struct GetSkillArgs"},
      {R"(["company-logos","x"])", ToolError::Kind::kInvalidArguments,
       "invalid length 2, expected fewer elements in array"},
  };
  const TableTool get(kGetSkill, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto outcome = call(get, c.arguments);
    // On an unexpected success the rendered result is printed.
    ASSERT_FALSE(outcome.has_value()) << result_json(outcome);
    EXPECT_EQ(outcome.error().kind, c.kind);
    EXPECT_EQ(outcome.error().message, c.message);
  }
}

// Through the dispatcher: argument errors become -32602 with the tool's name, a missing skill a
// tool result marked as an error.
TEST(GetSkillTest, AnsweredThroughTheServer) {
  ToolRegistry tools;
  tools.register_tool(std::make_shared<TableTool>(kSkillsIndex, ToolContext{}));
  tools.register_tool(std::make_shared<TableTool>(kGetSkill, ToolContext{}));
  auto server = testing::make_server(std::move(tools));
  // The arguments text is pasted verbatim into a tools/call request with id 7, so it must be valid
  // JSON on its own.
  auto answer = [&server](std::string_view arguments) {
    auto request = read_request(
        parse_json(R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"get_skill",)"
                   R"("arguments":)" +
                   std::string(arguments) + "}}"));
    // run drives the awaitable to completion; when there is no response the helper returns an
    // empty string.
    auto response = run(server->handle_request(std::move(*request)));
    return response ? testing::response_text(*response) : std::string();
  };

  // kInvalidArguments becomes a JSON-RPC error -32602 whose message is the tool's name, ": " and
  // the argument error.
  EXPECT_EQ(answer("{}"), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":)"
                          R"("get_skill: missing field `name`"}})");
  EXPECT_EQ(answer(R"({"name":5})"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":)"
            R"("get_skill: invalid type: integer `5`, expected a string"}})");
  EXPECT_EQ(answer("null"), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":)"
                            R"("get_skill: invalid type: null, expected struct GetSkillArgs"}})");
  // kFailed becomes an ordinary result: one text item holding the message, with isError true.
  EXPECT_EQ(answer(R"({"name":"Company-Logos"})"),
            R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text","text":)"
            R"("no skill named \"Company-Logos\"; call skills_index for the available names"}],)"
            R"("isError":true}})");

  // The found entry is pretty-printed with two-space indentation into the text item; only its two
  // ends are checked because the body is long.
  const std::string found = answer(R"({"name":"company-logos"})");
  EXPECT_TRUE(found.starts_with(R"({"jsonrpc":"2.0","id":7,"result":{"content":[{"type":"text",)"
                                R"("text":"{\n  \"result\": {\n    \"name\": \"company-logos\",)"))
      << found.substr(0, 200);
  EXPECT_TRUE(found.ends_with(R"(}\n}"}],"isError":false}})")) << found.substr(found.size() - 80);
}

}  // namespace
}  // namespace zarn::mcp
