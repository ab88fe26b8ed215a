#include "tools/tool_table.hpp"

#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp {
namespace {

using testing::parse_json;
using testing::run;

json::Value stand_in_schema() { return parse_json(R"({"type":"object"})"); }

// {"brand": the session's active brand, "arguments": what it was given}.
boost::asio::awaitable<ToolOutcome> echo_session(ToolContext context, json::Value arguments) {
  json::Object out;
  out.append_unchecked("brand", context.session->active_brand_id().value_or("none"));
  out.append_unchecked("arguments", std::move(arguments));
  co_return json::Value(std::move(out));
}

constexpr ToolRow kEcho{"echo_session", "Echoes the session.", stand_in_schema, echo_session};

// The call's operation owns its handles and arguments: it still runs after the tool and every
// other holder of the session are gone.
TEST(TableToolTest, TheOperationOwnsWhatItUses) {
  auto tool = std::make_shared<TableTool>(
      kEcho,
      ToolContext{nullptr, nullptr, std::make_shared<SessionState>("acme", std::nullopt), nullptr});
  EXPECT_EQ(tool->name(), "echo_session");
  EXPECT_EQ(tool->description(), "Echoes the session.");
  EXPECT_EQ(json::to_compact(tool->input_schema()), R"({"type":"object"})");

  auto operation = testing::read_back(tool->call(parse_json(R"({"x":[1]})")));
  tool.reset();
  auto outcome = run(std::move(operation));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  EXPECT_EQ(json::to_compact(*outcome), R"({"brand":"acme","arguments":{"x":[1]}})");
}

}  // namespace
}  // namespace zarn::mcp
