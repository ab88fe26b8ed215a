/*
 * Tests the project tools and their argument readers by reducing every outcome to one string:
 * compact JSON on success, or an "error: " or "invalid: " prefix plus the message on failure. The
 * two argument structs are run against one shared table of JSON shapes, and canvas_path_for is
 * checked on plain string joins. A fixture opens a migrated SQLite database in a temporary
 * directory and inserts rows through its own raw connection. It then drives resolve_project and
 * the four table tools against that database. tool() hands the tool the current session_ pointer,
 * and use_session replaces that pointer rather than changing the object behind it, so each test
 * picks its session before building the tools that should see it.
 */
#include "tools/project_tools.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tools/canvas_tools.hpp"
#include "tools/resolve_project.hpp"
#include "tools/tool_table.hpp"
#include "zarn/db/database.hpp"
#include "zarn/db/project_repository.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"
#include "zarn/testing/descriptors_exhausted.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::mcp {
namespace {

namespace fs = std::filesystem;

using testing::parse_json;
using testing::run;

// The value as compact text, or "error: {message}" / "invalid: {message}" for a tool error.
template <class T>
std::string outcome(const std::expected<T, ToolError>& r, std::string (*text)(const T&)) {
  // A success is passed through the caller's formatter, so the same helper serves tool values and
  // resolved projects.
  if (r) return text(*r);
  // Only kFailed maps to "error: "; every other kind, including kInvalidArguments, is reported as
  // "invalid: ".
  return (r.error().kind == ToolError::Kind::kFailed ? "error: " : "invalid: ") + r.error().message;
}

std::string compact(const json::Value& v) { return json::to_compact(v); }

// --- argument readers ------------------------------------------------------------------------

struct ArgsCase {
  // JSON text for the arguments, in which "ID" stands for the member name and is rewritten for
  // each reader.
  const char* arguments;
  // The id expected after a successful read; nullopt covers an absent member, a null member and a
  // null or empty array.
  std::optional<std::string> id;
  // An empty string means the read must succeed.
  std::string error;  // with "{T}" standing for the record's name
};

// Only the first "{T}" is replaced; 3 is its length.
std::string with_type(std::string text, std::string_view type) {
  if (auto at = text.find("{T}"); at != std::string::npos) text.replace(at, 3, type);
  return text;
}

// `field` stands for the member the reader looks for ("project_id" or "brand_id").
std::string with_field(std::string text, std::string_view field) {
  // Every uppercase "ID" is rewritten, so {"ID":"a","ID":"b"} becomes
  // {"project_id":"a","project_id":"b"}, while lowercase "id" stays as it is. Searching again from
  // `at` requires that `field` itself contains no "ID".
  for (auto at = text.find("ID"); at != std::string::npos; at = text.find("ID", at)) {
    text.replace(at, 2, field);
  }
  return text;
}

// Reads the case as `Args`, whose one member `id` is named `field`, and compares the outcome.
template <class Args, std::optional<std::string> Args::* id>
void expect_read(const ArgsCase& c, std::string_view field, std::string_view type) {
  // The substitution happens before parsing, so one table serves both readers.
  auto args = Args::from_arguments(parse_json(with_field(c.arguments, field)));
  if (c.error.empty()) {
    ASSERT_TRUE(args.has_value()) << args.error().message;
    // The pointer to member picks out the reader's own field: project_id for one struct, brand_id
    // for the other.
    EXPECT_EQ((*args).*id, c.id);
  } else {
    ASSERT_FALSE(args.has_value());
    // Every rejected shape must be an argument error, never a failure, so that callers see the
    // "invalid: " prefix.
    EXPECT_EQ(args.error().kind, ToolError::Kind::kInvalidArguments);
    EXPECT_EQ(args.error().message, with_type(c.error, type));
  }
}

// The table pins several shapes at once. With a duplicate key, the last value wins. A one-element
// array is read by position, while a two-element array is rejected. An empty string is kept as an
// id rather than treated as absent. A scalar at the top level names the struct in its error.
TEST(ArgumentReaderTest, BothReadersTakeTheSameShapes) {
  const ArgsCase cases[] = {
      {"null", std::nullopt, ""},
      {"{}", std::nullopt, ""},
      {R"({"ID":null})", std::nullopt, ""},
      {R"({"ID":"p1","extra":1,"other":{"x":[]}})", "p1", ""},
      {R"({"ID":""})", "", ""},
      {R"({"id":"p1"})", std::nullopt, ""},
      {R"({"ID":"a","ID":"b"})", "b", ""},
      {R"(["p1"])", "p1", ""},
      {"[]", std::nullopt, ""},
      {"[null]", std::nullopt, ""},
      {R"(["p1","p2"])", std::nullopt, "invalid length 2, expected fewer elements in array"},
      {R"([7,"p2"])", std::nullopt, "invalid type: integer `7`, expected a string"},
      {R"("p1")", std::nullopt, R"(invalid type: string "p1", expected struct {T})"},
      {"42", std::nullopt, "invalid type: integer `42`, expected struct {T}"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected struct {T}"},
      {"1.5", std::nullopt, "invalid type: floating point `1.5`, expected struct {T}"},
      {R"({"ID":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
      {R"({"ID":false})", std::nullopt, "invalid type: boolean `false`, expected a string"},
      {R"({"ID":["p1"]})", std::nullopt, "invalid type: sequence, expected a string"},
      {R"({"ID":{}})", std::nullopt, "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Both readers see every case, so any divergence between them fails under the same trace.
    expect_read<ProjectTargetArgs, &ProjectTargetArgs::project_id>(c, "project_id",
                                                                   "ProjectTargetArgs");
    expect_read<ProjectListArgs, &ProjectListArgs::brand_id>(c, "brand_id", "ProjectListArgs");
  }
}

// The schemas are compared as compact text, so any change to wording, member order or
// additionalProperties breaks the test.
TEST(ArgumentReaderTest, SchemasAreExact) {
  EXPECT_EQ(compact(ProjectTargetArgs::schema()),
            R"({"type":"object","properties":{"project_id":{"type":"string","description":)"
            R"("Project id to act on (e.g. \"my-deck\"). Omit to use the project the user )"
            R"(currently has open in Zarn. Call project_list to discover ids."}},)"
            R"("additionalProperties":false})");
  EXPECT_EQ(compact(ProjectListArgs::schema()),
            R"({"type":"object","properties":{"brand_id":{"type":"string","description":)"
            R"("Brand id to filter by (e.g. \"acme\"). Omit to list every project."}},)"
            R"("additionalProperties":false})");
}

// "canvas" is joined on with a single separator: "/projects/demo/" does not double its slash,
// "a//" keeps its own two, "" gives the relative "canvas", and "." and ".." are kept without
// normalisation.
TEST(CanvasPathTest, JoinsCanvasOntoTheDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"/projects/demo", "/projects/demo/canvas"},
      {"/projects/demo/", "/projects/demo/canvas"},
      {"", "canvas"},
      {"relative/dir", "relative/dir/canvas"},
      {"/", "/canvas"},
      {"a//", "a//canvas"},
      {"/projects/./x/..", "/projects/./x/../canvas"},
  };
  for (const auto& [directory, path] : cases) {
    SCOPED_TRACE(directory);
    EXPECT_EQ(canvas_path_for(directory), path);
  }
}

// --- tools on a real database ----------------------------------------------------------------

// A migrated database in a temporary directory, with projects added through a plain SQLite
// handle as the desktop application would, and the four tools built on it.
class ProjectToolsTest : public ::testing::Test {
 protected:
  // Failure to open the database is thrown, so the test stops with the database's message instead
  // of running on a null repository.
  ProjectToolsTest() {
    auto db = run(db::open_database((root_ / "zarn.sqlite").string()));
    if (!db) throw std::runtime_error(db.error().message());
    projects_ = std::make_shared<db::ProjectRepository>(std::move(*db));
    // Tests start with no active project.
    use_session(std::nullopt);
  }
  void use_session(std::optional<std::string> active_project) {
    // "starter" is the session's brand; each call creates a new session object.
    session_ = std::make_shared<SessionState>("starter", std::move(active_project));
  }

  // Each call opens a second connection, separate from the repository's, and closes it before
  // returning, so the rows are already written when a tool reads them.
  void exec(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((root_ / "zarn.sqlite").c_str(), &raw), SQLITE_OK);
    char* err = nullptr;
    // On failure, the SQLite message and the statement are both printed.
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err ? err : "") << "\n"
        << sql;
    // sqlite3_free accepts a null pointer, so this runs whether or not an error was set.
    sqlite3_free(err);
    sqlite3_close(raw);
  }

  // Adds a row under `id` holding `document` (JSON text without single quotes).
  void add(const std::string& id, const std::string& document, const std::string& kind = "deck",
           const std::string& brand = "starter",
           const std::string& updated = "2026-02-01T00:00:00Z") {
    // The values are spliced into the SQL text, so none of them may contain a single quote. The
    // row's name ("Name {id}") and directory ("/x") deliberately differ from the document's ("Demo
    // {id}" and its own directory). This lets tests tell whether a tool reads row columns, as
    // project_list does, or the parsed document, as resolved targets do.
    exec(
        "INSERT INTO projects (id, brand_id, name, kind, framework, directory, data_json, "
        "created_at, updated_at) VALUES ('" +
        id + "', '" + brand + "', 'Name " + id + "', '" + kind + "', 'react', '/x', '" + document +
        "', '2026-01-01T00:00:00Z', '" + updated + "')");
  }

  // A minimal document; `rest` (starting with ",") adds members.
  static std::string doc(const std::string& id, const std::string& kind,
                         const std::string& directory, const std::string& rest = "") {
    // The directory is inserted verbatim, so an empty, relative or trailing-slash value reaches
    // canvas_path_for unchanged.
    return R"({"schemaVersion":"zarn-project/0.3","id":")" + id +
           R"(","brandId":"starter","name":"Demo )" + id + R"(","kind":")" + kind +
           R"(","framework":"react","directory":")" + directory +
           R"(","created":"c","updated":"u")" + rest + "}";
  }

  // The tool of `row` on the fixture's database and current session.
  TableTool tool(const ToolRow& row) const {
    // Only the repository and session are supplied; the first and last context members stay null.
    return TableTool(row, {nullptr, projects_, session_, nullptr});
  }

  std::string call(const Tool& tool, std::string_view arguments) {
    // The tool runs through the testing server helper, which parses the argument text, before the
    // result is flattened.
    auto value = testing::call_for_value(tool, arguments);
    return outcome<json::Value>(value, [](const json::Value& v) { return compact(v); });
  }

  std::string resolve(std::optional<std::string> id) {
    // Calls resolve_project directly, without going through a tool, to test target resolution on
    // its own.
    auto r = run(resolve_project(projects_, session_, std::move(id)));
    return outcome<ResolvedProject>(r,
                                    [](const ResolvedProject& p) { return compact(p.to_json()); });
  }

  // Declared before root_, because root_ binds to its path during member initialisation, before
  // the constructor body opens the database under it.
  zarn::testing::TempDir dir_;
  const fs::path& root_ = dir_.path();
  std::shared_ptr<db::ProjectRepository> projects_;
  std::shared_ptr<SessionState> session_;
};

TEST_F(ProjectToolsTest, ResolvesTheArgumentElseTheActiveProject) {
  // The document's own id, not the row's, is reported.
  add("p1", doc("p1", "ui", "/projects/p1/"));
  // The row id "row-2" differs from the document id "doc-2", and the empty directory makes the
  // canvas path the relative "canvas".
  add("row-2", doc("doc-2", "deck", ""));
  const std::string p1_target = R"({"projectId":"p1","projectName":"Demo p1","brandId":"starter",)"
                                R"("canvasPath":"/projects/p1/canvas","source":")";
  const std::string no_project =
      "error: no project_id supplied and no active project; pass project_id (see project_list) "
      "or open a project in Zarn";

  EXPECT_EQ(resolve(std::nullopt), no_project);
  EXPECT_EQ(resolve("p9"), "error: not found: project p9");
  // An empty string is looked up as an id; it does not fall back to the active project.
  EXPECT_EQ(resolve(""), "error: not found: project ");
  const std::string row_2 =
      R"({"projectId":"doc-2","projectName":"Demo doc-2","brandId":"starter",)"
      R"("canvasPath":"canvas","source":"argument"})";
  EXPECT_EQ(resolve("row-2"), row_2);

  use_session("p1");
  // With no argument, the active id is used, and the source becomes "active" instead of
  // "argument".
  EXPECT_EQ(resolve(std::nullopt), p1_target + R"(active"})");
  EXPECT_EQ(resolve("p1"), p1_target + R"(argument"})");
  // An explicit argument still wins over the active project.
  EXPECT_EQ(resolve("row-2"), row_2);

  // An active id naming no row fails like any other unknown id; nothing is remembered.
  use_session("gone");
  EXPECT_EQ(resolve(std::nullopt), "error: not found: project gone");
  // The failed lookup leaves the session's active id untouched.
  EXPECT_EQ(session_->active_project_id(), "gone");
}

TEST_F(ProjectToolsTest, StorageFailuresBecomeTheirPrintedText) {
  add("bad", R"({"schemaVersion":"s","id":"bad"})");
  add("blob", "x");
  // add writes only text, so the value is replaced with a one-byte BLOB afterwards to force a type
  // mismatch on read.
  exec("UPDATE projects SET data_json = X'00' WHERE id = 'blob'");
  // Column 32 is the closing brace of the 32-character document, where parsing finds that brandId
  // never came.
  EXPECT_EQ(resolve("bad"),
            "error: failed to deserialize value from JSON: missing field `brandId` at line 1 "
            "column 32");
  EXPECT_EQ(resolve("blob"),
            "error: database query failed: error occurred while decoding column 0: mismatched "
            "types; expected TEXT, found BLOB");
}

TEST_F(ProjectToolsTest, ToolsDescribeThemselves) {
  const TableTool list = tool(kProjectList);
  const TableTool info = tool(kProjectGetInfo);
  const TableTool directory = tool(kProjectGetDirectory);
  const TableTool canvas = tool(kCanvasListFiles);
  EXPECT_EQ(list.name(), "project_list");
  EXPECT_EQ(info.name(), "project_get_info");
  EXPECT_EQ(directory.name(), "project_get_directory");
  EXPECT_EQ(canvas.name(), "canvas_list_files");
  // Only the lengths of three descriptions are pinned; the canvas description is checked word for
  // word.
  EXPECT_EQ(list.description().size(), 249u);
  EXPECT_EQ(info.description().size(), 300u);
  EXPECT_EQ(directory.description().size(), 798u);
  EXPECT_EQ(canvas.description().size(), 370u);
  EXPECT_EQ(canvas.description(),
            "List the top-level `*.html` files in a project's canvas directory: a `ui` project's "
            "components (sorted by name), or a deck's slides in deck order (explicit slide "
            "order, else numeric NN- prefix). Pass project_id to target a specific project, or "
            "omit it to use the open one. Use this to see what has already been written before "
            "adding or regenerating a component or slide.");
  EXPECT_EQ(list.input_schema(), ProjectListArgs::schema());
  // The casts to Tool give the braced list a single element type.
  for (const Tool* tool : {static_cast<const Tool*>(&info), static_cast<const Tool*>(&directory),
                           static_cast<const Tool*>(&canvas)}) {
    EXPECT_EQ(tool->input_schema(), ProjectTargetArgs::schema()) << tool->name();
  }
}

TEST_F(ProjectToolsTest, ProjectList) {
  const TableTool list = tool(kProjectList);
  // An empty table gives an empty result, not an error.
  EXPECT_EQ(call(list, "null"), R"({"result":[]})");
  add("old", doc("old", "ui", "/o"), "ui", "starter", "2026-01-01T00:00:00Z");
  // This row's brand is not the session's, yet an unfiltered list still includes it, and the
  // brandId comes from the row column.
  add("new", doc("new", "video", "/n"), "video", "zarn-example", "2026-03-01T00:00:00Z");
  const std::string both =
      R"({"result":[{"id":"new","name":"Name new","kind":"video","brandId":"zarn-example",)"
      R"("updated":"2026-03-01T00:00:00Z"},{"id":"old","name":"Name old","kind":"ui",)"
      R"("brandId":"starter","updated":"2026-01-01T00:00:00Z"}]})";
  // The session's active brand ("starter") plays no part.
  for (const char* arguments : {"null", "{}", R"({"brand_id":null})", "[]"}) {
    // The listing comes back newest-first rather than in insertion order. Null, an empty object, a
    // null member and an empty array all mean "no filter".
    EXPECT_EQ(call(list, arguments), both) << arguments;
  }
  EXPECT_EQ(call(list, R"({"brand_id":"starter"})"),
            R"({"result":[{"id":"old","name":"Name old","kind":"ui","brandId":"starter",)"
            R"("updated":"2026-01-01T00:00:00Z"}]})");
  // The array form filters by position; an unknown brand gives an empty list.
  EXPECT_EQ(call(list, R"(["nobody"])"), R"({"result":[]})");
  EXPECT_EQ(call(list, R"({"brand_id":1})"),
            "invalid: invalid type: integer `1`, expected a string");

  // The kind column holds "Deck", which does not match case, and the whole listing then fails
  // instead of skipping that row.
  add("odd", doc("odd", "deck", "/d"), "Deck");
  EXPECT_EQ(call(list, "{}"),
            "error: failed to deserialize value from JSON: unknown variant `Deck`, expected one "
            "of `ui`, `deck`, `brochure`, `video`, `social`");
}

TEST_F(ProjectToolsTest, ProjectGetInfoAndDirectory) {
  // The integer geometry comes back as 210.0 and 297.0, the unknown member is dropped, and an
  // empty framePositions is added.
  add("p1", doc("p1", "brochure", "/projects/p1",
                R"(,"geometry":{"width":210,"height":297,"unit":"mm"},"unknown":[1])"));
  add("rel", doc("rel", "ui", "relative/dir"));
  // Set before the tools are built, so that they see "rel" as active.
  use_session("rel");
  const TableTool info = tool(kProjectGetInfo);
  const TableTool directory = tool(kProjectGetDirectory);
  const std::string p1_target = R"({"projectId":"p1","projectName":"Demo p1","brandId":"starter",)"
                                R"("canvasPath":"/projects/p1/canvas","source":"argument"})";

  EXPECT_EQ(call(info, R"({"project_id":"p1"})"),
            R"({"resolvedTarget":)" + p1_target +
                R"(,"result":{"schemaVersion":"zarn-project/0.3","id":"p1","brandId":"starter",)"
                R"("name":"Demo p1","kind":"brochure","framework":"react",)"
                R"("directory":"/projects/p1","created":"c","updated":"u","framePositions":{},)"
                R"("geometry":{"width":210.0,"height":297.0,"unit":"mm"}}})");
  EXPECT_EQ(call(directory, R"(["p1"])"),
            R"({"resolvedTarget":)" + p1_target + R"(,"result":{"path":"/projects/p1/canvas"}})");
  // A relative stored directory gives a relative path.
  EXPECT_EQ(call(directory, "null"),
            R"({"resolvedTarget":{"projectId":"rel","projectName":"Demo rel","brandId":"starter",)"
            R"("canvasPath":"relative/dir/canvas","source":"active"},)"
            R"("result":{"path":"relative/dir/canvas"}})");

  for (const Tool* tool : {static_cast<const Tool*>(&info), static_cast<const Tool*>(&directory)}) {
    SCOPED_TRACE(tool->name());
    // Both tools share ProjectTargetArgs, so the same bad input gives the same message.
    EXPECT_EQ(call(*tool, "42"),
              "invalid: invalid type: integer `42`, expected struct ProjectTargetArgs");
    EXPECT_EQ(call(*tool, R"({"project_id":"p9"})"), "error: not found: project p9");
  }
}

TEST_F(ProjectToolsTest, CanvasListFiles) {
  const fs::path deck_dir = root_ / "deck";
  // A directory named like an HTML file is left out of the listings below.
  fs::create_directories(deck_dir / "canvas" / "sub.html");
  for (const char* name : {"10-end.html", "2-middle.html", "01-start.html", "cover.html",
                           "index.html", "notes.txt", "X.HTML"}) {
    // notes.txt, the uppercase X.HTML and index.html are all absent from both expected listings.
    std::ofstream(deck_dir / "canvas" / name) << "<p></p>";
  }
  // The order lists cover.html twice and a file that does not exist. The deck listing shows
  // cover.html once, drops missing.html, and then sorts the rest by numeric prefix: 01, 2, 10.
  const std::string order = R"(,"deck":{"order":["cover.html","missing.html","cover.html"]})";
  add("deck", doc("deck", "deck", deck_dir.string(), order));
  // The trailing slash still gives the same canvas path, and as a ui project it ignores the deck
  // order and sorts by plain name, so "10-end" comes before "2-middle".
  add("ui", doc("ui", "ui", deck_dir.string() + "/", order), "ui");
  // A canvas directory that does not exist lists as empty, not as an error.
  add("empty", doc("empty", "deck", (root_ / "nothing").string()));
  use_session("ui");
  const TableTool canvas = tool(kCanvasListFiles);
  const std::string canvas_path = (deck_dir / "canvas").string();

  EXPECT_EQ(call(canvas, R"({"project_id":"deck"})"),
            R"({"resolvedTarget":{"projectId":"deck","projectName":"Demo deck",)"
            R"("brandId":"starter","canvasPath":")" +
                canvas_path +
                R"(","source":"argument"},"result":{"files":["cover.html","01-start.html",)"
                R"("2-middle.html","10-end.html"]}})");
  EXPECT_EQ(call(canvas, "{}"),
            R"({"resolvedTarget":{"projectId":"ui","projectName":"Demo ui","brandId":"starter",)"
            R"("canvasPath":")" +
                canvas_path +
                R"(","source":"active"},"result":{"files":["01-start.html","10-end.html",)"
                R"("2-middle.html","cover.html"]}})");
  EXPECT_EQ(call(canvas, R"(["empty"])"),
            R"({"resolvedTarget":{"projectId":"empty","projectName":"Demo empty",)"
            R"("brandId":"starter","canvasPath":")" +
                (root_ / "nothing" / "canvas").string() +
                R"(","source":"argument"},"result":{"files":[]}})");
  EXPECT_EQ(call(canvas, R"({"project_id":7})"),
            "invalid: invalid type: integer `7`, expected a string");
  EXPECT_EQ(call(canvas, R"({"project_id":"p9"})"), "error: not found: project p9");
  use_session(std::nullopt);
  // Rebuilt so that the tool sees the new session without an active project.
  const TableTool no_active = tool(kCanvasListFiles);
  EXPECT_EQ(call(no_active, "null"),
            "error: no project_id supplied and no active project; pass project_id (see "
            "project_list) or open a project in Zarn");
}

// Out of file descriptors, the canvas cannot be opened; the agent is told so rather than given
// an empty list that would have it write over slides it takes for missing.
TEST_F(ProjectToolsTest, CanvasThatCannotBeListedIsAFailedToolError) {
  const fs::path canvas_dir = root_ / "deck" / "canvas";
  fs::create_directories(canvas_dir);
  std::ofstream(canvas_dir / "01-title.html") << "<p></p>";
  add("deck", doc("deck", "deck", (root_ / "deck").string()));
  const TableTool canvas = tool(kCanvasListFiles);
  const std::string listed = call(canvas, R"({"project_id":"deck"})");
  // A normal listing first, kept for comparison with the listing after recovery.
  EXPECT_TRUE(listed.ends_with(R"("result":{"files":["01-title.html"]}})")) << listed;
  // The call above also lets the undefined-behaviour sanitizer meet every dynamic type of the
  // call while it can still open the pipe it checks a new one with.
  std::string outcome;
  {
    // The scope closes before the outcome is checked, so descriptors are available again for the
    // later call.
    zarn::testing::DescriptorsExhausted exhausted;
    outcome = call(canvas, R"({"project_id":"deck"})");
  }
  // The error names the canvas directory and carries the operating system's message.
  EXPECT_EQ(outcome, "error: cannot list canvas directory " + canvas_dir.string() +
                         ": Too many open files (os error 24)");
  // Once descriptors are free again, the same call gives the same listing as before.
  EXPECT_EQ(call(canvas, R"({"project_id":"deck"})"), listed);
}

}  // namespace
}  // namespace zarn::mcp
