// `serve --stdio` end to end with the project and canvas tools: projects written into the
// database as the desktop application would, real canvas directories in a temporary directory,
// every tool's exact result, argument errors and tool failures, and the tool listing.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "serve_session.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp::test {
namespace {

namespace fs = std::filesystem;

std::string compact(const json::Value& value) { return json::to_compact(value); }

// The tool result text a value must be shown as: indented JSON.
std::string indented(std::string_view compact_json) {
  // Parses the compact expectation and re-renders it with the library's indented writer. This lets
  // each test write its expected JSON compactly and still compare it with the server's indented
  // tool text. A malformed expectation records a test failure and returns an empty string, so the
  // comparison that uses it fails as well.
  auto value = json::parse(compact_json);
  if (!value) {
    ADD_FAILURE() << "bad expected JSON: " << compact_json;
    return {};
  }
  return json::to_indented(*value);
}

// "ok: {text}" or "isError: {text}" for a tool result, "error {code}: {message}" for an error
// reply.
std::string outcome(const json::Value& reply) {
  // Tool results are tried first, then error replies. Anything else is returned whole in compact
  // form so a mismatch shows the raw reply. Folding every reply into one string lets a single
  // EXPECT_EQ check both the kind of reply and its text.
  if (auto tool = tool_reply(reply)) return (tool->is_error ? "isError: " : "ok: ") + tool->text;
  if (auto error = error_reply(reply)) {
    return "error " + std::to_string(error->code) + ": " + error->message;
  }
  return "unexpected reply: " + compact(reply);
}

// Every fixture file gets the same small HTML body, so the listings in these tests can differ only
// by name, file type and link status.
void write_file(const fs::path& path) { std::ofstream(path) << "<!doctype html><p></p>"; }

// A stored project document; `rest` (starting with ",") adds members.
std::string document(std::string_view id, std::string_view kind, const std::string& directory,
                     std::string_view rest = "") {
  // Pieces are spliced in without escaping, so `directory` must not contain a quote or backslash.
  // The document's name is "Project {id}" and its brand is always "starter", while `add` gives the
  // row "Row {id}" and its own brand. The expectations can therefore tell whether a tool read the
  // row columns or the stored document.
  return R"({"schemaVersion":"zarn-project/0.3","id":")" + std::string(id) +
         R"(","brandId":"starter","name":"Project )" + std::string(id) + R"(","kind":")" +
         std::string(kind) + R"(","framework":"react","directory":")" + directory +
         R"(","created":"2026-01-01T00:00:00Z","updated":"2026-01-02T00:00:00Z")" +
         std::string(rest) + "}";
}

// A server whose active project is "demo", with these projects:
//   demo   deck in {dir}/demo, its canvas holding slides, a subdirectory, a symbolic link,
//          "index.html", an upper-case extension and a text file, with a deck.order that names
//          missing and repeated entries;
//   site   ui in {dir}/site/ (trailing slash), whose canvas is a symbolic link to demo's canvas;
//   bare   brochure of brand zarn-example, in a directory that does not exist.
class ServeProjectE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every later step needs a running server, so SetUp stops here if the session failed to start.
    ASSERT_TRUE(s_.ok());
    // The first reply shows that the database has been created and migrated.
    ASSERT_EQ(s_.request_line("ping"), R"({"jsonrpc":"2.0","id":1,"result":{}})");

    // Kept as a string because the expected canvas paths are built by appending "/canvas" to it.
    demo_dir_ = (s_.dir() / "demo").string();
    const fs::path canvas = s_.dir() / "demo" / "canvas";
    // Creates a directory whose name ends in ".html". It is also named in deck.order, yet it never
    // appears in a listing, which shows that non-file entries are skipped even when the order
    // names them.
    fs::create_directories(canvas / "sub.html");
    for (const char* name :
         {"10-close.html", "2-agenda.html", "01-title.html", "3.html", "cover.html",
          "appendix.html", "index.html", "LOUD.HTML", "notes.txt"}) {
      // The names mix zero-padded, unpadded and unprefixed slides. "index.html", "LOUD.HTML" and
      // "notes.txt" are written but never appear in any listing below.
      write_file(canvas / name);
    }
    // Lies one level down, so its absence from every listing shows that only top-level entries are
    // considered.
    write_file(canvas / "sub.html" / "inner.html");
    // A symbolic link to a regular slide. It is listed by neither project, even though deck.order
    // names it.
    fs::create_symlink(canvas / "cover.html", canvas / "alias.html");
    fs::create_directories(s_.dir() / "site");
    // Here the canvas directory itself is the link. The site listing still returns the files
    // through it, while links inside the canvas stay excluded.
    fs::create_directory_symlink(canvas, s_.dir() / "site" / "canvas");

    // A member fragment starting with "," that goes into both demo's and site's documents. Its
    // entries are a missing file, a repeat of "cover.html", "index.html", the directory, the link
    // and the upper-case name; only "cover.html" and "10-close.html" survive into demo's listing.
    const std::string order =
        R"(,"deck":{"aspectRatio":"16:9","order":["cover.html","missing.html","10-close.html",)"
        R"("cover.html","index.html","sub.html","alias.html","LOUD.HTML"]})";
    // Demo and site get the same update time and bare a later one. In the expected list bare comes
    // first, then demo, then site.
    add("demo", "deck", "starter", "2026-03-01T00:00:00Z",
        document("demo", "deck", demo_dir_, order));
    add("site", "ui", "starter", "2026-03-01T00:00:00Z",
        document("site", "ui", (s_.dir() / "site").string() + "/", order));
    // Bare's row brand differs from its document's "starter". It adds frame positions keyed "b"
    // and "A", one without a placement, and an unknown "legacy" member. Its directory is never
    // created.
    add("bare", "brochure", "zarn-example", "2026-04-01T00:00:00Z",
        document("bare", "brochure", (s_.dir() / "absent").string(),
                 R"(,"framePositions":{"b":{"x":1,"y":2,"w":3,"h":4},)"
                 R"("A":{"x":0.5,"y":0,"w":10,"h":20,"placement":"user","sizeLocked":true}},)"
                 R"("geometry":{"width":210,"height":297,"unit":"mm"},"legacy":{"x":[1]})"));
  }

  void add(std::string_view id, std::string_view kind, std::string_view brand,
           std::string_view updated, const std::string& data_json) {
    // Rows go in through raw SQL built by concatenation, so no value may contain a single quote.
    // The directory column holds "/ignored", and every expected canvas path comes from the
    // document's "directory" member instead.
    s_.exec_sql(
        "INSERT INTO projects (id, brand_id, name, kind, framework, directory, data_json, "
        "created_at, updated_at) VALUES ('" +
        std::string(id) + "', '" + std::string(brand) + "', 'Row " + std::string(id) + "', '" +
        std::string(kind) + "', 'react', '/ignored', '" + data_json +
        "', '2026-01-01T00:00:00Z', '" + std::string(updated) + "')");
  }

  // `std::nullopt` is how these tests make a call without arguments. The result is folded into one
  // comparable string by `outcome`.
  std::string call(std::string_view tool, std::optional<std::string_view> arguments) {
    return outcome(s_.call_tool(tool, arguments));
  }

  // The resolvedTarget of `id` as compact JSON.
  std::string target(std::string_view id, const std::string& canvas_path,
                     std::string_view source) const {
    // brandId is fixed to "starter" because every stored document carries that brand, whatever the
    // row says. projectName is likewise the document's "Project {id}".
    return R"({"projectId":")" + std::string(id) + R"(","projectName":"Project )" +
           std::string(id) + R"(","brandId":"starter","canvasPath":")" + canvas_path +
           R"(","source":")" + std::string(source) + R"("})";
  }

  // All fixture paths hang off `s_.dir()`, and the session's requests share its id counter.
  ServeSession s_;
  std::string demo_dir_;
};

// The exact reply has id 2 because SetUp's ping used id 1. It shows that the row brand column
// drives the filter: bare's document says "starter", yet filtering by the row brand returns bare.
TEST_F(ServeProjectE2eTest, ProjectListNewestFirst) {
  // One exact reply line, to pin the indented text as it travels.
  EXPECT_EQ(
      s_.request_line("tools/call",
                      R"({"name":"project_list","arguments":{"brand_id":"zarn-example"}})"),
      R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"{\n  \"result\": )"
      R"([\n    {\n      \"id\": \"bare\",\n      \"name\": \"Row bare\",\n      \"kind\": )"
      R"(\"brochure\",\n      \"brandId\": \"zarn-example\",\n      \"updated\": )"
      R"(\"2026-04-01T00:00:00Z\"\n    }\n  ]\n}"}],"isError":false}})");

  // Every field comes from the row columns ("Row …" names, row brands and update times), newest
  // first.
  const std::string all =
      R"({"result":[)"
      R"({"id":"bare","name":"Row bare","kind":"brochure","brandId":"zarn-example","updated":"2026-04-01T00:00:00Z"},)"
      R"({"id":"demo","name":"Row demo","kind":"deck","brandId":"starter","updated":"2026-03-01T00:00:00Z"},)"
      R"({"id":"site","name":"Row site","kind":"ui","brandId":"starter","updated":"2026-03-01T00:00:00Z"}]})";
  // No arguments, null, an empty object, a null brand_id next to an unknown member, and an empty
  // array all mean "no filter" and return the same list.
  for (std::optional<std::string_view> arguments :
       {std::optional<std::string_view>(), std::optional<std::string_view>("null"),
        std::optional<std::string_view>("{}"),
        std::optional<std::string_view>(R"({"brand_id":null,"other":5})"),
        std::optional<std::string_view>("[]")}) {
    SCOPED_TRACE(arguments.value_or("<none>"));
    EXPECT_EQ(call("project_list", arguments), "ok: " + indented(all));
  }
  // A one-element array is read positionally as brand_id. A brand with no projects yields an empty
  // list, not an error.
  EXPECT_EQ(call("project_list", R"(["nobody"])"), "ok: " + indented(R"({"result":[]})"));

  // A kind column the program does not know fails the whole list, though the project loads.
  s_.exec_sql("UPDATE projects SET kind = 'Deck' WHERE id = 'demo'");
  // Kind matching is case-sensitive. One unreadable row turns the whole list into a tool error,
  // which lists the accepted kinds.
  EXPECT_EQ(call("project_list", std::nullopt),
            "isError: failed to deserialize value from JSON: unknown variant `Deck`, expected one "
            "of `ui`, `deck`, `brochure`, `video`, `social`");
  // Only the "ok: " prefix is checked. Resolving the active project keeps working while the list
  // fails.
  EXPECT_EQ(call("project_get_directory", std::nullopt).substr(0, 4), "ok: ");
}

TEST_F(ServeProjectE2eTest, ProjectGetInfo) {
  // The canvas path is the directory plus "/canvas" even though neither exists, so
  // project_get_info does not check the filesystem.
  const std::string bare_canvas = (s_.dir() / "absent" / "canvas").string();
  // The stored document comes back normalised. Frame positions are sorted by key, so "A" precedes
  // "b". Whole numbers gain ".0", a missing placement becomes "auto" and the unknown "legacy"
  // member is dropped. For demo, which stored no frame positions, an empty "framePositions" object
  // is added. The document's "starter" brand is reported, not the row's brand.
  EXPECT_EQ(
      call("project_get_info", R"({"project_id":"bare"})"),
      "ok: " + indented(R"({"resolvedTarget":{"projectId":"bare","projectName":"Project bare",)"
                        R"("brandId":"starter","canvasPath":")" +
                        bare_canvas +
                        R"(","source":"argument"},"result":{"schemaVersion":"zarn-project/0.3",)"
                        R"("id":"bare","brandId":"starter","name":"Project bare",)"
                        R"("kind":"brochure","framework":"react","directory":")" +
                        (s_.dir() / "absent").string() +
                        R"(","created":"2026-01-01T00:00:00Z","updated":"2026-01-02T00:00:00Z",)"
                        R"("framePositions":{"A":{"x":0.5,"y":0.0,"w":10.0,"h":20.0,)"
                        R"("placement":"user","sizeLocked":true},"b":{"x":1.0,"y":2.0,"w":3.0,)"
                        R"("h":4.0,"placement":"auto"}},)"
                        R"("geometry":{"width":210.0,"height":297.0,"unit":"mm"}}})"));
  // Without an id the active project is used.
  EXPECT_EQ(call("project_get_info", std::nullopt),
            "ok: " + indented(R"({"resolvedTarget":)" +
                              target("demo", demo_dir_ + "/canvas", "active") + R"(,"result":)" +
                              document("demo", "deck", demo_dir_,
                                       R"(,"framePositions":{},"deck":{"aspectRatio":"16:9",)"
                                       R"("order":["cover.html","missing.html","10-close.html",)"
                                       R"("cover.html","index.html","sub.html","alias.html",)"
                                       R"("LOUD.HTML"]})") +
                              "}"));

  // The row still exists, so the call fails while reading its document and reports an isError
  // result rather than "not found".
  s_.exec_sql("UPDATE projects SET data_json = '{}' WHERE id = 'site'");
  EXPECT_EQ(call("project_get_info", R"({"project_id":"site"})"),
            "isError: failed to deserialize value from JSON: missing field `schemaVersion` at "
            "line 1 column 2");
}

// "source" is "active" when no id is given and "argument" when one is. The path is the canvas
// directory even when it is a symbolic link.
TEST_F(ServeProjectE2eTest, ProjectGetDirectory) {
  const std::string demo_canvas = demo_dir_ + "/canvas";
  EXPECT_EQ(call("project_get_directory", std::nullopt),
            "ok: " + indented(R"({"resolvedTarget":)" + target("demo", demo_canvas, "active") +
                              R"(,"result":{"path":")" + demo_canvas + R"("}})"));
  // Naming the active project still counts as an argument; a trailing "/" is not doubled.
  EXPECT_EQ(call("project_get_directory", R"({"project_id":"demo"})"),
            "ok: " + indented(R"({"resolvedTarget":)" + target("demo", demo_canvas, "argument") +
                              R"(,"result":{"path":")" + demo_canvas + R"("}})"));
  const std::string site_canvas = (s_.dir() / "site" / "canvas").string();
  // The array form passes the id positionally, just as brand_id is passed for project_list.
  EXPECT_EQ(call("project_get_directory", R"(["site"])"),
            "ok: " + indented(R"({"resolvedTarget":)" + target("site", site_canvas, "argument") +
                              R"(,"result":{"path":")" + site_canvas + R"("}})"));
}

// Trace for demo: the order yields "cover.html" and "10-close.html", dropping the missing name,
// the repeat and every entry that is not a plain lower-case ".html" top-level file. The remaining
// slides "01-title", "2-agenda", "3" and "appendix" follow.
TEST_F(ServeProjectE2eTest, CanvasListFiles) {
  const std::string demo_canvas = demo_dir_ + "/canvas";
  // Deck order: the listed entries of deck.order first, then the slide order.
  const std::string deck_files =
      R"({"files":["cover.html","10-close.html","01-title.html","2-agenda.html","3.html",)"
      R"("appendix.html"]})";
  EXPECT_EQ(call("canvas_list_files", std::nullopt),
            "ok: " + indented(R"({"resolvedTarget":)" + target("demo", demo_canvas, "active") +
                              R"(,"result":)" + deck_files + "}"));
  EXPECT_EQ(call("canvas_list_files", R"({"project_id":"demo"})"),
            "ok: " + indented(R"({"resolvedTarget":)" + target("demo", demo_canvas, "argument") +
                              R"(,"result":)" + deck_files + "}"));
  // A ui project lists by bytes, whatever its deck.order says, through a linked canvas.
  EXPECT_EQ(call("canvas_list_files", R"({"project_id":"site"})"),
            "ok: " + indented(R"({"resolvedTarget":)" +
                              target("site", (s_.dir() / "site" / "canvas").string(), "argument") +
                              R"(,"result":{"files":["01-title.html","10-close.html",)"
                              R"("2-agenda.html","3.html","appendix.html","cover.html"]}})"));
  // A canvas that does not exist lists nothing.
  EXPECT_EQ(
      call("canvas_list_files", R"(["bare"])"),
      "ok: " + indented(R"({"resolvedTarget":)" +
                        target("bare", (s_.dir() / "absent" / "canvas").string(), "argument") +
                        R"(,"result":{"files":[]}})"));
}

// Arguments of the wrong shape become JSON-RPC "invalid params" errors (-32602) prefixed with the
// tool name. A well-formed call naming an unknown project instead yields a tool result with
// isError set.
TEST_F(ServeProjectE2eTest, ArgumentErrorsAndFailures) {
  // One raw line pins the exact error reply, including id 2 as the first request after SetUp's
  // ping.
  EXPECT_EQ(
      s_.request_line("tools/call", R"({"name":"canvas_list_files","arguments":{"project_id":7}})"),
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":)"
      R"("canvas_list_files: invalid type: integer `7`, expected a string"}})");
  struct Case {
    const char* tool;
    const char* arguments;
    std::string outcome;
  };
  // Scalars and bare strings are rejected as not being an arguments object, and arrays longer than
  // one element as too long. Ids are matched case-sensitively ("Demo"). An empty id is looked up
  // and reported missing rather than treated as absent.
  const Case cases[] = {
      {"project_get_info", "42",
       "error -32602: project_get_info: invalid type: integer `42`, expected struct "
       "ProjectTargetArgs"},
      {"project_get_directory", R"("demo")",
       R"(error -32602: project_get_directory: invalid type: string "demo", expected struct )"
       "ProjectTargetArgs"},
      {"canvas_list_files", R"(["demo","site"])",
       "error -32602: canvas_list_files: invalid length 2, expected fewer elements in array"},
      {"project_get_info", R"({"project_id":false})",
       "error -32602: project_get_info: invalid type: boolean `false`, expected a string"},
      {"project_list", R"({"brand_id":["starter"]})",
       "error -32602: project_list: invalid type: sequence, expected a string"},
      {"project_list", "true",
       "error -32602: project_list: invalid type: boolean `true`, expected struct "
       "ProjectListArgs"},
      {"project_list", R"(["starter",1])",
       "error -32602: project_list: invalid length 2, expected fewer elements in array"},
      {"project_get_info", R"({"project_id":"p9"})", "isError: not found: project p9"},
      {"project_get_directory", R"({"project_id":"Demo"})", "isError: not found: project Demo"},
      {"canvas_list_files", R"({"project_id":"p9"})", "isError: not found: project p9"},
      {"canvas_list_files", R"({"project_id":""})", "isError: not found: project "},
  };
  // The trace names the tool and its arguments, so a failing case is identifiable within the
  // shared loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    EXPECT_EQ(call(c.tool, c.arguments), c.outcome);
  }
  // The server goes on answering.
  EXPECT_EQ(call("project_get_directory", R"({"project_id":"demo"})").substr(0, 4), "ok: ");
}

// A configured active project that has no row still lets the server start. Only the calls that
// must resolve a project fail.
TEST(ServeProjectActiveE2eTest, ActiveProjectThatDoesNotExistFailsOnlyTheCall) {
  ServeOptions options;
  options.project_id = "gone";
  ServeSession s(options);
  ASSERT_TRUE(s.ok());
  // Both an empty object and omitted arguments fall back to the active project, so both fail the
  // same way.
  for (const char* tool : {"project_get_info", "project_get_directory", "canvas_list_files"}) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(outcome(s.call_tool(tool, "{}")), "isError: not found: project gone");
    EXPECT_EQ(outcome(s.call_tool(tool)), "isError: not found: project gone");
  }
  // This session inserts no rows, so the list is empty, and listing needs no active project.
  EXPECT_EQ(outcome(s.call_tool("project_list")), "ok: " + indented(R"({"result":[]})"));
  // Failed tool calls leave the process able to exit with status 0.
  EXPECT_TRUE(s.finish().exited_with(0));
}

TEST(ServeProjectListingE2eTest, ToolsAreListedInNameOrder) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  const json::Value list = s.request("tools/list");
  // Guards against a reply without "result", so a malformed listing fails the assertion with the
  // whole reply shown instead of dereferencing null.
  const json::Value* tools = list.find("result") ? list.find("result")->find("tools") : nullptr;
  ASSERT_TRUE(tools != nullptr && tools->is_array()) << compact(list);

  std::vector<std::string> names;
  std::vector<std::string> ours;
  for (const json::Value& tool : tools->as_array()) {
    // Every listed tool is taken to have a string "name". All names go into the order check, but
    // only this group's tools are kept whole for exact comparison.
    const std::string name = tool.find("name")->as_string();
    names.push_back(name);
    if (name.starts_with("project_") || name == "canvas_list_files") ours.push_back(compact(tool));
  }
  // Byte-wise ascending order over the full listing, including tools outside this group.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  // The input schema shared by the three project-targeting tools. It accepts an optional string
  // project_id and declares no other properties allowed.
  const std::string target_schema =
      R"({"type":"object","properties":{"project_id":{"type":"string","description":)"
      R"("Project id to act on (e.g. \"my-deck\"). Omit to use the project the user currently )"
      R"(has open in Zarn. Call project_list to discover ids."}},"additionalProperties":false})";
  // Listed in name order, matching the sorted listing, so `ours` compares element by element.
  const std::vector<std::string> expected = {
      R"({"name":"canvas_list_files","description":"List the top-level `*.html` files in a )"
      R"(project's canvas directory: a `ui` project's components (sorted by name), or a deck's )"
      R"(slides in deck order (explicit slide order, else numeric NN- prefix). Pass project_id )"
      R"(to target a specific project, or omit it to use the open one. Use this to see what )"
      R"(has already been written before adding or regenerating a component or slide.",)"
      R"("inputSchema":)" +
          target_schema + "}",
      R"({"name":"project_get_directory","description":"Return the absolute path to a )"
      R"(project's canvas directory. Write new files into this directory with your own )"
      R"(filesystem tools; Zarn's canvas renders them automatically. What to write depends on )"
      R"(the project's kind (see project_get_info / project_list): for a `ui` project, one )"
      R"(self-contained `.html` file per component, styled with the brand's CSS custom )"
      R"(properties (var(--color-...)); for a `deck`, one self-contained `.html` file per )"
      R"(slide, named with a two-digit order prefix (01-cover.html), each a complete document )"
      R"(sized for a 1280x720 page and styled with the same custom properties; for a )"
      R"(`brochure`, a single `index.html`. Pass project_id to target a specific project, or )"
      R"(omit it to use the project the user has open. The resolvedTarget in the response )"
      R"(confirms the project and path you got.","inputSchema":)" +
          target_schema + "}",
      R"({"name":"project_get_info","description":"Return a Zarn project's full metadata: id, )"
      R"(brand_id, name, kind, framework, directory, and timestamps. Pass project_id to target )"
      R"(a specific project, or omit it to use the project the user has open. The response )"
      R"(wraps the document in {resolvedTarget, result} so you can confirm which project you )"
      R"(read.","inputSchema":)" +
          target_schema + "}",
      R"({"name":"project_list","description":"List Zarn projects, most-recently-updated )"
      R"(first. Each entry has id, name, kind, brandId, and updated. Pass brand_id to list only )"
      R"(one brand's projects, or omit it for all. Use the ids with project_get_directory / )"
      R"(project_get_info to target a project.","inputSchema":{"type":"object","properties":)"
      R"({"brand_id":{"type":"string","description":"Brand id to filter by (e.g. \"acme\"). )"
      R"(Omit to list every project."}},"additionalProperties":false}})",
  };
  // Descriptions and schemas must match exactly, character for character.
  EXPECT_EQ(ours, expected);
  // Every call builds the schemas anew with the same content.
  EXPECT_EQ(compact(s.request("tools/list").find("result")->find("tools")->as_array()[0]),
            compact(tools->as_array()[0]));
}

}  // namespace
}  // namespace zarn::mcp::test
