// `serve --stdio` end to end with the brand tools: the seed brands, argument errors, tool
// failures, revision pinning while the database is edited between calls, start-up failures,
// the log filter and colour rules, and piped input.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "serve_session.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp::test {
namespace {

constexpr std::string_view kEsc = "\x1b";

std::string compact(const json::Value& value) { return json::to_compact(value); }

ServeOptions on_database(std::optional<std::string> db_path) {
  ServeOptions options;
  options.db_path = std::move(db_path);
  return options;
}

// The resolvedTarget of a brand tool's value, compact.
std::string target_of(const json::Value& value) {
  const json::Value* target = value.find("resolvedTarget");
  return target != nullptr ? compact(*target) : "<none>";
}

std::string pinned_note(int served, int head) {
  return "This session is pinned to revision " + std::to_string(served) +
         " so your output stays coherent; the brand has since been edited to revision " +
         std::to_string(head) + ". Pass refresh: true to re-read at the latest revision.";
}

// The starter brand's resolvedTarget as compact JSON.
std::string starter_target(std::string_view source, int served, int head,
                           std::string_view name = "Default") {
  std::string out = R"({"brandId":"starter","brandName":")" + std::string(name) +
                    R"(","source":")" + std::string(source) + R"(","brandRevision":)" +
                    std::to_string(served) + R"(,"brandHeadRevision":)" + std::to_string(head);
  if (head > served) out += R"(,"revisionNote":")" + pinned_note(served, head) + '"';
  return out + "}";
}

// Makes `revision` the head of `brand`, renaming its current document to `name`, and stores a
// snapshot of that document for the revision, as the desktop application does on an edit.
void edit_brand(ServeSession& s, std::string_view brand, int revision, std::string_view name,
                bool with_snapshot = true) {
  const std::string id(brand);
  const std::string rev = std::to_string(revision);
  s.exec_sql("UPDATE brands SET revision = " + rev +
             ", data_json = json_set(data_json, '$.identity.name', '" + std::string(name) +
             "') WHERE id = '" + id + "'");
  if (with_snapshot) {
    s.exec_sql(
        "INSERT INTO brand_revisions (brand_id, revision, data_json, created_at) "
        "SELECT id, " +
        rev + ", data_json, updated_at FROM brands WHERE id = '" + id + "'");
  }
}

TEST(ServeBrandE2eTest, BrandListOnTheSeeds) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s.request_line("tools/call", R"({"name":"brand_list"})"),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\n  )"
            R"(\"result\": [\n    {\n      \"id\": \"zarn-example\",\n      \"name\": \"Zarn )"
            R"(Example\",\n      \"schemaVersion\": \"zarn-brand/0.1\",\n      \"updated\": )"
            R"(\"2026-05-19T00:00:00Z\"\n    },\n    {\n      \"id\": \"starter\",\n      )"
            R"(\"name\": \"Default\",\n      \"schemaVersion\": \"zarn-brand/0.1\",\n      )"
            R"(\"updated\": \"2026-01-01T00:00:00+00:00\"\n    }\n  ]\n}"}],"isError":false}})");
  // Any arguments are accepted.
  EXPECT_EQ(compact(s.tool_value("brand_list", "42")), compact(s.tool_value("brand_list")));
  ProcessResult result = s.finish();
  EXPECT_TRUE(result.exited_with(0));
}

TEST(ServeBrandE2eTest, BrandToolsWithAndWithoutArguments) {
  ServeSession s;
  ASSERT_TRUE(s.ok());

  json::Value tokens = s.tool_value("brand_get_tokens");
  EXPECT_EQ(target_of(tokens), starter_target("active", 1, 1));
  std::vector<std::string> groups;
  for (const auto& [key, group] : tokens.find("result")->as_object()) groups.push_back(key);
  EXPECT_EQ(groups, (std::vector<std::string>{"color", "typography"}));

  json::Value full = s.tool_value("brand_get_full");
  EXPECT_EQ(target_of(full), starter_target("active", 1, 1));
  EXPECT_EQ(compact(*full.find("result")->find("tokens")), compact(*tokens.find("result")));

  // Naming the active brand reports "argument"; null brand_id and false refresh change nothing.
  EXPECT_EQ(target_of(s.tool_value("brand_get_full", R"({"brand_id":"starter"})")),
            starter_target("argument", 1, 1));
  EXPECT_EQ(target_of(s.tool_value("brand_get_tokens", R"({"brand_id":null,"refresh":false})")),
            starter_target("active", 1, 1));

  json::Value example = s.tool_value("brand_get_full", R"(["zarn-example",true])");
  EXPECT_EQ(target_of(example),
            R"({"brandId":"zarn-example","brandName":"Zarn Example","source":"argument",)"
            R"("brandRevision":1,"brandHeadRevision":1})");
  EXPECT_EQ(example.find("result")->find("meta")->find("authors")->as_array().size(), 1u);

  json::Value button = s.tool_value("brand_get_component", R"({"id":"button","foo":1})");
  EXPECT_EQ(target_of(button), starter_target("active", 1, 1));
  EXPECT_NE(button.find("result")->find("variants"), nullptr);
  EXPECT_TRUE(s.tool_value("brand_get_component", R"(["Button"])").find("result")->is_null());
  EXPECT_TRUE(s.tool_value("brand_get_component", R"({"id":"cover","brand_id":"zarn-example"})")
                  .find("result")
                  ->is_object());

  EXPECT_TRUE(s.finish().exited_with(0));
}

TEST(ServeBrandE2eTest, ArgumentErrorsAndToolFailures) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  const struct {
    const char* tool;
    std::optional<std::string_view> arguments;
    const char* message;
  } invalid[] = {
      {"brand_get_component", std::nullopt,
       "brand_get_component: invalid type: null, expected struct ComponentArgs"},
      {"brand_get_component", "{}", "brand_get_component: missing field `id`"},
      {"brand_get_component", "[]",
       "brand_get_component: invalid length 0, expected struct ComponentArgs with 3 elements"},
      {"brand_get_full", R"({"refresh":null})",
       "brand_get_full: invalid type: null, expected a boolean"},
      {"brand_get_tokens", R"("starter")",
       "brand_get_tokens: invalid type: string \"starter\", expected struct BrandTargetArgs"},
      {"brand_get_full", R"(["a",false,0])",
       "brand_get_full: invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.message);
    auto error = error_reply(s.call_tool(c.tool, c.arguments));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -32602);
    EXPECT_EQ(error->message, c.message);
  }

  const struct {
    const char* tool;
    const char* arguments;
    const char* text;
  } failed[] = {
      {"brand_get_full", R"({"brand_id":"acme"})", "not found: brand acme"},
      {"brand_get_tokens", R"({"brand_id":""})", "not found: brand "},
      {"brand_get_component", R"({"id":"button","brand_id":"acme"})", "not found: brand acme"},
  };
  for (const auto& c : failed) {
    SCOPED_TRACE(c.text);
    auto reply = tool_reply(s.call_tool(c.tool, c.arguments));
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->is_error);
    EXPECT_EQ(reply->text, c.text);
  }

  // A document the upgrade refuses.
  s.exec_sql(R"(UPDATE brands SET data_json = '{"schemaVersion":"zarn-brand/2"}' )"
             "WHERE id = 'zarn-example'");
  auto refused = tool_reply(s.call_tool("brand_get_full", R"({"brand_id":"zarn-example"})"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->is_error);
  EXPECT_EQ(refused->text,
            "invalid input: brand zarn-example: unknown schema version \"zarn-brand/2\"; this "
            "build understands \"zarn-brand/0.1\"");
  EXPECT_TRUE(s.finish().exited_with(0));
}

TEST(ServeBrandE2eTest, ActiveBrandThatDoesNotExistFailsOnlyTheCall) {
  ServeOptions options;
  options.brand_id = "nobody";
  ServeSession s(options);
  ASSERT_TRUE(s.ok());
  auto reply = tool_reply(s.call_tool("brand_get_full"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->is_error);
  EXPECT_EQ(reply->text, "not found: brand nobody");
  EXPECT_TRUE(s.finish().exited_with(0));
}

TEST(ServeBrandE2eTest, PinningFollowsEditsMadeBetweenCalls) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(target_of(s.tool_value("brand_get_tokens")), starter_target("active", 1, 1));

  // An edit to revision 2: the session stays on the snapshot of revision 1.
  edit_brand(s, "starter", 2, "Second");
  json::Value pinned = s.tool_value("brand_get_full");
  EXPECT_EQ(target_of(pinned), starter_target("active", 1, 2));
  EXPECT_EQ(pinned.find("result")->find("identity")->find("name")->as_string(), "Default");

  // refresh moves to the head, and later reads stay there.
  EXPECT_EQ(target_of(s.tool_value("brand_get_full", R"({"refresh":true})")),
            starter_target("active", 2, 2, "Second"));
  EXPECT_EQ(target_of(s.tool_value("brand_get_tokens", R"({"brand_id":"starter"})")),
            starter_target("argument", 2, 2, "Second"));

  // The head falls below the pin: the current document at the head, no note; the pin stays at
  // 2, so once the head passes it again the snapshot of 2 is served.
  s.exec_sql("UPDATE brands SET revision = 1 WHERE id = 'starter'");
  EXPECT_EQ(target_of(s.tool_value("brand_get_component", R"({"id":"card"})")),
            starter_target("active", 1, 1, "Second"));
  edit_brand(s, "starter", 5, "Fifth", /*with_snapshot=*/false);
  EXPECT_EQ(target_of(s.tool_value("brand_get_full")), starter_target("active", 2, 5, "Second"));

  // The pinned snapshot is missing: the head is served and pinned, without a note.
  EXPECT_EQ(target_of(s.tool_value("brand_get_full", R"({"brand_id":"zarn-example"})")),
            R"({"brandId":"zarn-example","brandName":"Zarn Example","source":"argument",)"
            R"("brandRevision":1,"brandHeadRevision":1})");
  s.exec_sql("DELETE FROM brand_revisions WHERE brand_id = 'zarn-example'");
  edit_brand(s, "zarn-example", 3, "Third", /*with_snapshot=*/false);
  EXPECT_EQ(target_of(s.tool_value("brand_get_full", R"({"brand_id":"zarn-example"})")),
            R"({"brandId":"zarn-example","brandName":"Third","source":"argument",)"
            R"("brandRevision":3,"brandHeadRevision":3})");
  // The pin moved to 3: its snapshot is served once the head passes it.
  edit_brand(s, "zarn-example", 3, "Third");
  edit_brand(s, "zarn-example", 4, "Fourth");
  EXPECT_EQ(target_of(s.tool_value("brand_get_full", R"({"brand_id":"zarn-example"})")),
            R"({"brandId":"zarn-example","brandName":"Third","source":"argument",)"
            R"("brandRevision":3,"brandHeadRevision":4,"revisionNote":")" +
                pinned_note(3, 4) + R"("})");

  EXPECT_TRUE(s.finish().exited_with(0));
}

TEST(ServeBrandE2eTest, PinsLiveOnlyAsLongAsTheProcess) {
  TempDir dir;
  const std::string db = (dir.path() / "zarn.sqlite").string();
  {
    ServeSession s(on_database(db));
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(target_of(s.tool_value("brand_get_full")), starter_target("active", 1, 1));
    EXPECT_TRUE(s.finish().exited_with(0));
  }
  exec_sql(db, "UPDATE brands SET revision = 2 WHERE id = 'starter'");
  ServeSession s(on_database(db));
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(target_of(s.tool_value("brand_get_full")), starter_target("active", 2, 2));
  EXPECT_TRUE(s.finish().exited_with(0));
}

// A database file replaced under the running server (a backup restored, a sync tool's rename
// over it) is served from the next call on, its pins following its own revisions; a deleted one
// is refused without a file being created, and served again once a file is back.
TEST(ServeBrandE2eTest, ReplacedDatabaseFileIsServedAndADeletedOneRefused) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(target_of(s.tool_value("brand_get_full")), starter_target("active", 1, 1));
  EXPECT_EQ(listed_brands(s), (std::vector<std::string>{"zarn-example", "starter"}));

  // The replacement: no zarn-example, and starter at revision 3 with no stored history. The
  // spare is the file as it was, to be put back later.
  const auto copy = s.dir() / "copy.sqlite";
  const auto spare = s.dir() / "spare.sqlite";
  s.exec_sql("VACUUM INTO '" + copy.string() + "'; VACUUM INTO '" + spare.string() + "'");
  exec_sql(copy,
           "DELETE FROM brands WHERE id = 'zarn-example'; DELETE FROM brand_revisions; "
           "UPDATE brands SET revision = 3, "
           "data_json = json_set(data_json, '$.identity.name', 'Restored') WHERE id = 'starter'");
  // As the desktop application does before it swaps files, its write-ahead log is emptied into
  // the old file first: a log left at the path would be read as the new file's.
  s.exec_sql("PRAGMA wal_checkpoint(TRUNCATE)");
  std::filesystem::rename(copy, s.db_file());

  wait_for_brands(s, {"starter"});
  // The pinned revision 1 has no snapshot in the new file: its head is served and pinned.
  EXPECT_EQ(target_of(s.tool_value("brand_get_full")), starter_target("active", 3, 3, "Restored"));

  // Deleted: an error, and no file appears at the path.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(s.db_file().string() + suffix);
  }
  const std::string path = std::filesystem::weakly_canonical(s.db_file()).string();
  std::optional<ToolReply> refused = tool_reply(s.call_tool("brand_list"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_TRUE(refused->is_error);
  EXPECT_EQ(refused->text,
            "database query failed: error communicating with database: database file " + path +
                " was deleted since it was opened");
  EXPECT_FALSE(std::filesystem::exists(s.db_file()));

  // Put back: served again. Its starter is at revision 1, below the pin: the head is served.
  std::filesystem::rename(spare, s.db_file());
  wait_for_brands(s, {"zarn-example", "starter"});
  EXPECT_EQ(target_of(s.tool_value("brand_get_full")), starter_target("active", 1, 1));

  ProcessResult result = s.finish();
  EXPECT_TRUE(result.exited_with(0));
  // One warning per change of file: the replacement and the file put back.
  const std::string warning =
      "database file was replaced by another file; serving the new one path=" + path;
  std::size_t warnings = 0;
  for (std::size_t at = result.err.find(warning); at != std::string::npos;
       at = result.err.find(warning, at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 2u) << result.err;
}

// ---------------------------------------------------------------------------------------------
// Start-up

ProcessResult run_serve(ServeOptions options, const std::filesystem::path& default_db,
                        std::string_view input = {}) {
  return run_process(binary_path(), serve_process_options(options, default_db), input);
}

TEST(ServeStartupE2eTest, MissingDirectoryIsReportedWithItsCauses) {
  ServeOptions options = on_database("/nonexistent-zarn-dir-\xFF/zarn.sqlite");
  options.env = {{"ZARN_MCP_LOG", ""}};
  ProcessResult result = run_serve(options, {});
  EXPECT_TRUE(result.exited_with(1));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "Error: connect database at /nonexistent-zarn-dir-\xEF\xBF\xBD/zarn.sqlite\n\n"
            "Caused by:\n"
            "    0: failed to connect to SQLite database: error returned from database: "
            "(code: 14) unable to open database file\n"
            "    1: error returned from database: (code: 14) unable to open database file\n"
            "    2: (code: 14) unable to open database file\n");
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-zarn-dir-\xFF"));
}

TEST(ServeStartupE2eTest, OpeningIsLoggedBeforeAFailure) {
  ServeOptions options = on_database("/nonexistent-zarn-dir/zarn.sqlite");
  ProcessResult result = run_serve(options, {});
  EXPECT_TRUE(result.exited_with(1));
  EXPECT_NE(result.err.find("  INFO zarn-mcp opening database brand_id=starter project_id=demo "
                            "db_path=/nonexistent-zarn-dir/zarn.sqlite\nError: connect database "
                            "at /nonexistent-zarn-dir/zarn.sqlite\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("zarn-mcp starting"), std::string::npos);
}

TEST(ServeStartupE2eTest, UnknownAppliedMigrationStopsStartUp) {
  TempDir dir;
  const std::filesystem::path db = dir.path() / "zarn.sqlite";
  ASSERT_TRUE(run_serve({}, db).exited_with(0));  // creates and migrates the file
  exec_sql(db,
           "INSERT INTO _zarn_migrations (version, description, success, checksum, "
           "execution_time) VALUES (11, 'from a newer program', TRUE, x'00', 0)");
  ServeOptions options;
  options.env = {{"ZARN_MCP_LOG", ""}};
  ProcessResult result = run_serve(options, db);
  EXPECT_TRUE(result.exited_with(1));
  EXPECT_EQ(result.err,
            "Error: connect database at " + db.string() +
                "\n\nCaused by:\n"
                "    0: failed to apply migrations: migration 11 was previously applied but is "
                "missing in the resolved migrations\n"
                "    1: migration 11 was previously applied but is missing in the resolved "
                "migrations\n");
}

TEST(ServeStartupE2eTest, DefaultDatabasePathLiesUnderHome) {
  TempDir home;
  ServeOptions options = on_database(std::nullopt);
  options.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}};
  const std::filesystem::path app_dir = home.path() / ".local/share/dev.zarn.desktop";

  // The directory is never created.
  ProcessResult missing = run_serve(options, {});
  EXPECT_TRUE(missing.exited_with(1));
  EXPECT_NE(
      missing.err.find("Error: connect database at " + (app_dir / "zarn.sqlite").string() + "\n"),
      std::string::npos)
      << missing.err;
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".local"));

  std::filesystem::create_directories(app_dir);
  ProcessResult created = run_serve(options, {});
  EXPECT_TRUE(created.exited_with(0)) << created.err;
  EXPECT_TRUE(std::filesystem::exists(app_dir / "zarn.sqlite"));
}

// ---------------------------------------------------------------------------------------------
// Logging

struct LogRun {
  ProcessResult result;
  std::size_t tools = 0;  // the length of the tools/list result
};

// A short session: tools/list, a failing tool call (a WARN event), then end of input.
LogRun run_logged(std::vector<std::pair<std::string, std::optional<std::string>>> env) {
  ServeOptions options;
  options.env = std::move(env);
  ServeSession s(options);
  LogRun run;
  if (!s.ok()) return run;
  json::Value list = s.request("tools/list");
  if (const json::Value* tools = list.find("result") ? list.find("result")->find("tools") : nullptr)
    run.tools = tools->as_array().size();
  (void)s.call_tool("brand_get_full", R"({"brand_id":"acme"})");
  run.result = s.finish();
  return run;
}

bool has_level(std::string_view err, std::string_view level) {
  // Plain lines: "...Z  INFO message"; coloured ones: the level between escapes.
  return err.find(std::string("Z ") + std::string(level) + " ") != std::string_view::npos ||
         err.find(std::string("m") + std::string(level) + "\x1b[0m") != std::string_view::npos;
}

TEST(ServeLogE2eTest, DefaultFilterShowsInfoAndProgramDebug) {
  for (auto value : {std::optional<std::string>(), std::optional<std::string>("zarn_mcp=loud")}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    LogRun run = run_logged({{"ZARN_MCP_LOG", value}});
    EXPECT_TRUE(run.result.exited_with(0));
    const std::string& err = run.result.err;
    EXPECT_NE(err.find(" INFO zarn-mcp opening database brand_id=starter project_id=demo db_path="),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(" INFO zarn-mcp starting server=zarn version=0.2.0 brand_id=starter "
                       "project_id=demo tools=" +
                       std::to_string(run.tools) + "\n"),
              std::string::npos)
        << err;
    EXPECT_TRUE(has_level(err, "DEBUG")) << err;
    EXPECT_TRUE(has_level(err, " WARN")) << err;
  }
}

TEST(ServeLogE2eTest, FilterValues) {
  {
    SCOPED_TRACE("empty: nothing at all");
    LogRun run = run_logged({{"ZARN_MCP_LOG", ""}});
    EXPECT_TRUE(run.result.exited_with(0));
    EXPECT_EQ(run.result.err, "");
  }
  {
    SCOPED_TRACE("warn: no INFO, WARN stays");
    LogRun run = run_logged({{"ZARN_MCP_LOG", "warn"}});
    EXPECT_FALSE(has_level(run.result.err, " INFO")) << run.result.err;
    EXPECT_FALSE(has_level(run.result.err, "DEBUG")) << run.result.err;
    EXPECT_TRUE(has_level(run.result.err, " WARN")) << run.result.err;
  }
}

TEST(ServeLogE2eTest, ColourUnlessNoColor) {
  LogRun plain = run_logged({{"NO_COLOR", "1"}});
  EXPECT_FALSE(plain.result.err.empty());
  EXPECT_EQ(plain.result.err.find(kEsc), std::string::npos);
  // Standard error is a pipe here: colour does not depend on a terminal.
  for (auto value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    LogRun coloured = run_logged({{"NO_COLOR", value}});
    EXPECT_NE(coloured.result.err.find(kEsc), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------------
// Piped input

TEST(ServePipeE2eTest, EveryReplyArrivesWhenInputEndsRightAfterTheRequests) {
  TempDir dir;
  constexpr int kRequests = 60;
  std::string input;
  for (int id = 1; id <= kRequests; ++id) {
    input += R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
             (id % 2 == 0 ? R"(,"method":"tools/call","params":{"name":"brand_get_tokens"}})"
                          : R"(,"method":"tools/call","params":{"name":"brand_list"}})");
    input += '\n';
  }
  ProcessResult result = run_serve({}, dir.path() / "zarn.sqlite", input);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(result.out.substr(start, end - start));
  }
  EXPECT_EQ(start, result.out.size());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRequests));
  for (int id = 1; id <= kRequests; ++id) {
    SCOPED_TRACE(id);
    json::Value reply = parse_json(lines[static_cast<std::size_t>(id - 1)]);
    EXPECT_EQ(reply.find("id")->as_int64(), id);
    auto tool = tool_reply(reply);
    ASSERT_TRUE(tool.has_value());
    EXPECT_FALSE(tool->is_error);
  }
}

}  // namespace
}  // namespace zarn::mcp::test
