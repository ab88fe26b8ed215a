// scripts/demo-project end to end, as the README's first run uses it: the script makes a new
// database with the binary under test, then `serve --stdio` on that database answers every tool
// without an error; run again, the script replaces the project and keeps other canvas files.

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "serve_session.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp::test {
namespace {

namespace fs = std::filesystem;

// Runs scripts/demo-project with `args`, making it use the binary under test; false (and the
// test fails with the script's messages) unless it exits with 0 and prints nothing.
[[nodiscard]] bool run_demo_project(const std::vector<std::string>& args) {
  ProcessOptions options;
  options.args = args;
  options.env = {{"ZARN_MCP_BIN", binary_path()}};
  options.stdin_mode = InputMode::kNull;
  const ProcessResult r = run_process(ZARN_DEMO_PROJECT_SCRIPT, options);
  const bool ok = r.exited_with(0) && r.out.empty() && r.err.empty();
  EXPECT_TRUE(ok) << ZARN_DEMO_PROJECT_SCRIPT << " did not succeed quietly:\n" << r.out << r.err;
  return ok;
}

// A server on `db` with the README's arguments: brand starter, project demo.
ServeOptions demo_options(const fs::path& db) {
  ServeOptions options;
  options.db_path = db.string();
  return options;
}

std::vector<std::string> strings(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& v : array.as_array()) out.push_back(v.as_string());
  return out;
}

std::vector<std::string> canvas_files(ServeSession& s) {
  const json::Value listing = s.tool_value("canvas_list_files");
  if (listing.is_null()) return {};
  return strings(*listing.find("result")->find("files"));
}

std::string canvas_path(ServeSession& s) {
  const json::Value directory = s.tool_value("project_get_directory");
  if (directory.is_null()) return {};
  return directory.find("result")->find("path")->as_string();
}

TEST(DemoProjectE2eTest, EveryToolAnswersOnTheDemoProject) {
  TempDir dir;
  // The database's folder does not exist yet: the script makes it.
  const fs::path db = dir.path() / "data" / "zarn.sqlite";
  ASSERT_TRUE(run_demo_project({db.string()}));

  ServeSession s(demo_options(db));
  ASSERT_TRUE(s.ok());
  struct Call {
    const char* tool;
    std::optional<std::string_view> arguments;
  };
  // Each with the arguments an agent would start with: none where none are needed.
  const Call calls[] = {
      {"brand_get_component", R"({"id":"button"})"},
      {"brand_get_full", std::nullopt},
      {"brand_get_tokens", std::nullopt},
      {"brand_list", std::nullopt},
      {"canvas_list_files", std::nullopt},
      {"get_skill", R"({"name":"company-logos"})"},
      {"project_get_directory", std::nullopt},
      {"project_get_info", std::nullopt},
      {"project_list", std::nullopt},
      {"skills_index", std::nullopt},
  };
  std::set<std::string> called;
  for (const Call& c : calls) {
    SCOPED_TRACE(c.tool);
    called.insert(c.tool);
    // Fails on an error reply and on a tool result marked as an error.
    const json::Value value = s.tool_value(c.tool, c.arguments);
    ASSERT_TRUE(value.is_object());
    const json::Value* result = value.find("result");
    ASSERT_NE(result, nullptr) << json::to_compact(value);
    EXPECT_FALSE(result->is_null()) << json::to_compact(value);
  }
  // A tool added later must be called above too.
  const json::Value list = s.request("tools/list");
  std::set<std::string> listed;
  for (const json::Value& tool : list.find("result")->find("tools")->as_array()) {
    listed.insert(tool.find("name")->as_string());
  }
  EXPECT_EQ(called, listed);

  const fs::path canvas = dir.path() / "data" / "demo-project" / "canvas";
  EXPECT_EQ(canvas_path(s), canvas.string());
  EXPECT_EQ(canvas_files(s), (std::vector<std::string>{"button.html", "card.html", "hero.html"}));
  const json::Value info = s.tool_value("project_get_info");
  ASSERT_FALSE(info.is_null());
  EXPECT_EQ(info.find("result")->find("directory")->as_string(), canvas.parent_path().string());
  EXPECT_TRUE(s.finish().exited_with(0));
}

TEST(DemoProjectE2eTest, RunningAgainReplacesTheProjectAndKeepsOtherFiles) {
  TempDir dir;
  const fs::path db = dir.path() / "zarn.sqlite";
  ASSERT_TRUE(run_demo_project({db.string()}));
  std::ofstream(dir.path() / "demo-project" / "canvas" / "footer.html") << "<!doctype html>";
  ASSERT_TRUE(run_demo_project({db.string()}));
  {
    ServeSession s(demo_options(db));
    ASSERT_TRUE(s.ok());
    const json::Value list = s.tool_value("project_list");
    ASSERT_FALSE(list.is_null());
    ASSERT_EQ(list.find("result")->as_array().size(), 1u) << json::to_compact(list);
    EXPECT_EQ(canvas_files(s),
              (std::vector<std::string>{"button.html", "card.html", "footer.html", "hero.html"}));
  }

  // Another directory, named with characters that SQL and JSON quote.
  const fs::path moved = dir.path() / "it's \"moved\" \\ here";
  ASSERT_TRUE(run_demo_project({db.string(), moved.string()}));
  ServeSession s(demo_options(db));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(canvas_path(s), (moved / "canvas").string());
  EXPECT_EQ(canvas_files(s), (std::vector<std::string>{"button.html", "card.html", "hero.html"}));
}

}  // namespace
}  // namespace zarn::mcp::test
