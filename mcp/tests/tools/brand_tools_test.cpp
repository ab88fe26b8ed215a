/*
 * Tests the brand tools and the brand resolution behind them. It covers how argument records are
 * read from JSON objects, arrays or null; the tools' names, descriptions and input schemas; and
 * the resolvedTarget JSON of a ResolvedBrand. Against a real SQLite file in a temporary directory,
 * it also covers how a session pins a brand to a revision and what each tool returns. The
 * BrandDbTest fixture keeps a raw sqlite3 handle beside the repository, so tests edit rows
 * directly, then call resolve_brand or a TableTool and compare compact JSON. One test races a
 * writer thread against coroutine readers to check that each reply's revision matches its
 * document.
 */
#include "tools/brand_tools.hpp"

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tools/resolve_brand.hpp"
#include "tools/tool_registry_setup.hpp"
#include "tools/tool_table.hpp"
#include "tools/written_documents.hpp"
#include "zarn/db/brand_repository.hpp"
#include "zarn/db/database.hpp"
#include "zarn/json/writer.hpp"
#include "zarn/mcp/testing/server.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::mcp {
namespace {

// Wraps any JSON value, objects or not, in the shared const BrandDocument that ResolvedBrand takes
// as its document.
std::shared_ptr<const db::BrandDocument> document_of(json::Value value) {
  return std::make_shared<const db::BrandDocument>(std::move(value));
}

using testing::parse_json;
using testing::run;

// ---------------------------------------------------------------------------------------------
// Argument readers

template <class Args>
struct ArgsCase {
  // The JSON text handed to Args::from_arguments; parse_json throws on malformed text, so every
  // case must be valid JSON.
  const char* arguments;
  std::optional<Args> args;  // nullopt: `error` is expected
  // The exact message expected when `args` is nullopt; cases that expect a record pass an empty
  // string here, which is never compared.
  const char* error;
};

// Reads each case's arguments as `Args` and compares the record or the error text.
template <class Args>
void expect_reads(const std::vector<ArgsCase<Args>>& cases) {
  // SCOPED_TRACE tags each failure with the case's arguments; an ASSERT failing inside the loop
  // returns from expect_reads, skipping the cases after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto read = Args::from_arguments(parse_json(c.arguments));
    if (c.args) {
      // The record must compare equal to the expected one, so Args needs operator==; the error
      // message is streamed to explain an unexpected failure.
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(*read, *c.args);
    } else {
      ASSERT_FALSE(read.has_value());
      // Every read failure must be of kind kInvalidArguments, never kFailed, which is what the
      // fixture's call helper later shows as "invalid: " rather than "failed: ".
      EXPECT_EQ(read.error().kind, ToolError::Kind::kInvalidArguments);
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

// Both members of BrandTargetArgs are optional. null, {}, [] and [null] all read as defaults,
// unknown members are skipped, and a repeated key keeps its last value. The array form is
// positional with at most two elements. A null brand_id reads as absent, but a null refresh is an
// error.
TEST(BrandArgsTest, BrandTargetArgs) {
  const std::vector<ArgsCase<BrandTargetArgs>> cases = {
      {"null", BrandTargetArgs{}, ""},
      {"{}", BrandTargetArgs{}, ""},
      {"[]", BrandTargetArgs{}, ""},
      {"[null]", BrandTargetArgs{}, ""},
      {R"({"brand_id":null,"refresh":false})", BrandTargetArgs{}, ""},
      {R"({"brand_id":"","refresh":true})", BrandTargetArgs{"", true}, ""},
      {R"({"foo":[1],"id":"button","brand_id":"acme"})", BrandTargetArgs{"acme", false}, ""},
      {R"({"brand_id":"a","brand_id":"b"})", BrandTargetArgs{"b", false}, ""},
      {R"(["acme",true])", BrandTargetArgs{"acme", true}, ""},
      {R"({"refresh":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"refresh":"yes"})", std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {R"({"refresh":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"brand_id":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"brand_id":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected a string"},
      {R"({"brand_id":true})", std::nullopt, "invalid type: boolean `true`, expected a string"},
      {R"({"brand_id":[]})", std::nullopt, "invalid type: sequence, expected a string"},
      {R"({"brand_id":{}})", std::nullopt, "invalid type: map, expected a string"},
      // The first member that fails decides.
      {R"({"refresh":0,"brand_id":5})", std::nullopt,
       "invalid type: integer `0`, expected a boolean"},
      {R"(["acme",null])", std::nullopt, "invalid type: null, expected a boolean"},
      {R"(["acme",true,1])", std::nullopt, "invalid length 3, expected fewer elements in array"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected struct BrandTargetArgs"},
      {"42", std::nullopt, "invalid type: integer `42`, expected struct BrandTargetArgs"},
      {R"("acme")", std::nullopt, "invalid type: string \"acme\", expected struct BrandTargetArgs"},
  };
  expect_reads(cases);
}

// Unlike BrandTargetArgs, the record as a whole may not be null, and id is required. In the array
// form id comes first, so [] fails on length while [5] fails on the type of id. An empty string
// counts as a present id.
TEST(BrandArgsTest, ComponentArgs) {
  const std::vector<ArgsCase<ComponentArgs>> cases = {
      {R"({"id":"button"})", ComponentArgs{"button", std::nullopt, false}, ""},
      {R"({"refresh":true,"brand_id":"acme","id":"x-hero","extra":null})",
       ComponentArgs{"x-hero", "acme", true}, ""},
      {R"({"id":"","brand_id":null})", ComponentArgs{"", std::nullopt, false}, ""},
      {R"(["button"])", ComponentArgs{"button", std::nullopt, false}, ""},
      {R"(["button","acme",true])", ComponentArgs{"button", "acme", true}, ""},
      {"null", std::nullopt, "invalid type: null, expected struct ComponentArgs"},
      {"42", std::nullopt, "invalid type: integer `42`, expected struct ComponentArgs"},
      {"{}", std::nullopt, "missing field `id`"},
      {R"({"brand_id":"acme","refresh":true})", std::nullopt, "missing field `id`"},
      // A member present and wrong is reported before the missing id.
      {R"({"refresh":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"brand_id":7})", std::nullopt, "invalid type: integer `7`, expected a string"},
      {R"({"id":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"id":["button"]})", std::nullopt, "invalid type: sequence, expected a string"},
      {"[]", std::nullopt, "invalid length 0, expected struct ComponentArgs with 3 elements"},
      {"[5]", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"(["button",null,false,1])", std::nullopt,
       "invalid length 4, expected fewer elements in array"},
  };
  expect_reads(cases);
}

// ---------------------------------------------------------------------------------------------
// Names, descriptions and schemas

TEST(BrandToolsTest, DescriptionsAndSchemas) {
  // A null repository pointer: building the tools and reading their names, descriptions and
  // schemas needs no database in this test.
  auto brands = std::shared_ptr<db::BrandRepository>();
  auto session = std::make_shared<SessionState>("starter", "demo");
  const ToolContext context{brands, nullptr, session, nullptr};
  const TableTool list(kBrandList, context);
  const TableTool full(kBrandGetFull, context);
  const TableTool tokens(kBrandGetTokens, context);
  const TableTool component(kBrandGetComponent, context);

  // Sizes are byte counts, so any edit to a description text must update them; property sizes
  // follow the iteration order of the schema's properties object, which is the order the compact
  // schemas below show.
  const struct {
    const Tool* tool;
    const char* name;
    std::size_t description_bytes;
    std::vector<std::size_t> property_description_bytes;
  } cases[] = {
      {&list, "brand_list", 198, {}},
      {&full, "brand_get_full", 334, {132, 324}},
      {&tokens, "brand_get_tokens", 292, {132, 324}},
      {&component, "brand_get_component", 260, {66, 53, 222}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tool->name(), c.name);
    EXPECT_EQ(c.tool->description().size(), c.description_bytes);
    // Each description must stay on a single line.
    EXPECT_EQ(c.tool->description().find('\n'), std::string_view::npos);
    const json::Value schema = c.tool->input_schema();
    // Two calls must build equal schemas, so input_schema gives the same value every time it is
    // asked.
    EXPECT_EQ(schema, c.tool->input_schema());
    std::vector<std::size_t> sizes;
    // find and as_object are used unchecked: every schema here has a properties object, and
    // brand_list's empty one yields no sizes.
    for (const auto& [key, property] : schema.find("properties")->as_object()) {
      sizes.push_back(property.find("description")->as_string().size());
    }
    EXPECT_EQ(sizes, c.property_description_bytes);
  }

  // brand_list declares no properties and forbids additional ones, yet its calls in ToolResults
  // still accept 42 and null as arguments.
  EXPECT_EQ(json::to_compact(list.input_schema()),
            R"({"type":"object","properties":{},"additionalProperties":false})");
  EXPECT_EQ(
      json::to_compact(full.input_schema()),
      R"({"type":"object","properties":{"brand_id":{"type":"string","description":"Brand id to )"
      R"(act on (e.g. \"acme\"). Omit to use the brand of the project the user currently has )"
      R"(open. Call brand_list to discover ids."},"refresh":{"type":"boolean","description":"Re-)"
      R"(read the brand at its latest revision and pin the session to it. By default a session )"
      R"(is pinned to the revision it first read, so a brand edit mid-generation cannot )"
      R"(silently give you two different versions of the brand. Pass true when )"
      R"(resolvedTarget.brandHeadRevision is ahead of brandRevision and you want the newer )"
      R"(one."}},"additionalProperties":false})");
  // brand_get_full and brand_get_tokens share one schema, which is why both list the sizes 132 and
  // 324 above.
  EXPECT_EQ(tokens.input_schema(), full.input_schema());
  EXPECT_EQ(
      json::to_compact(component.input_schema()),
      R"({"type":"object","properties":{"id":{"type":"string","description":"Component id: a )"
      R"(recognised ComponentId or an x-prefixed custom id."},"brand_id":{"type":"string",)"
      R"("description":"Brand id to look up in. Omit to use the active brand."},"refresh":)"
      R"({"type":"boolean","description":"Re-read the brand at its latest revision and pin the )"
      R"(session to it. By default a session is pinned to the revision it first read, so a )"
      R"(brand edit mid-generation cannot silently give you two different versions of the )"
      R"(brand."}},"required":["id"],"additionalProperties":false})");
  // Only this fragment of the component tool's description is checked as text; the rest is held
  // only by its byte size.
  EXPECT_NE(component.description().find("(e.g. \"button\", \"card\", or an x-prefixed"),
            std::string_view::npos);
}

// ---------------------------------------------------------------------------------------------
// The JSON of a resolved brand

TEST(ResolvedBrandTest, BrandNameAndRevisionNote) {
  // brandName comes only from a string at identity.name; any other shape, including a root that is
  // not an object, gives null rather than an error.
  const struct {
    const char* document;
    const char* brand_name;  // compact JSON
  } names[] = {
      {R"({"identity":{"name":"Acme"}})", R"("Acme")"},
      {R"({"identity":{"name":5}})", "null"},
      {R"({"identity":{"title":"Acme"}})", "null"},
      {R"({"identity":"Acme"})", "null"},
      {R"({"name":"Acme"})", "null"},
      {R"(["identity"])", "null"},
      {R"("Acme")", "null"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.document);
    // Served and head revisions are both 3, so no revisionNote is written; keys come in the order
    // brandId, brandName, source, brandRevision, brandHeadRevision, and kActive is written
    // "active".
    ResolvedBrand brand{"acme", document_of(parse_json(c.document)), 3, 3, TargetSource::kActive};
    EXPECT_EQ(json::to_compact(brand.to_json()),
              std::string(R"({"brandId":"acme","brandName":)") + c.brand_name +
                  R"(,"source":"active","brandRevision":3,"brandHeadRevision":3})");
  }

  // Served 3 against head 4 adds a revisionNote after brandHeadRevision, quoting both numbers;
  // kArgument is written "argument", and a null document still gives a null brandName.
  ResolvedBrand pinned{"acme", document_of(json::Value()), 3, 4, TargetSource::kArgument};
  EXPECT_EQ(json::to_compact(pinned.to_json()),
            R"({"brandId":"acme","brandName":null,"source":"argument","brandRevision":3,)"
            R"("brandHeadRevision":4,"revisionNote":"This session is pinned to revision 3 so )"
            R"(your output stays coherent; the brand has since been edited to revision 4. Pass )"
            R"(refresh: true to re-read at the latest revision."})");
  // A head below the served revision gets no note.
  ResolvedBrand ahead{"acme", document_of(json::Value()), 5, 4, TargetSource::kArgument};
  // find returns nullptr for a member the object does not have.
  EXPECT_EQ(ahead.to_json().find("revisionNote"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Against a real database

// A migrated database in a temporary directory, with a raw handle for editing it behind the
// pool's back as the desktop application would.
class BrandDbTest : public ::testing::Test {
 protected:
  // open_database runs to its end through run; a failure throws from the constructor, so no test
  // body runs against a half-made fixture.
  BrandDbTest() {
    const std::string file = (dir_.path() / "zarn.sqlite").string();
    auto db = run(db::open_database(file));
    if (!db) throw std::runtime_error(db.error().message());
    brands_ = std::make_shared<db::BrandRepository>(*db);
    // A second, separate connection to the same file; each statement given to exec commits on its
    // own, so the repository sees it on its next query.
    EXPECT_EQ(sqlite3_open(file.c_str(), &raw_), SQLITE_OK);
  }
  // Closes only the raw connection; the repository's connections belong to brands_.
  ~BrandDbTest() override { sqlite3_close(raw_); }

  // Runs one or more statements on the raw handle; a failure is recorded with EXPECT and does not
  // end the test, with SQLite's message and the SQL attached. SQLite allocates err, and
  // sqlite3_free accepts it even when null.
  void exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err != nullptr ? err : "") << "\n"
        << sql;
    sqlite3_free(err);
  }

  // Raises `brand` to head revision `head`, its current document named `name`.
  void set_head(const std::string& brand, std::int64_t head, const std::string& name) {
    // Values are spliced into the SQL text, so `brand` and `name` must hold no single quote.
    // json_set changes only identity.name, keeping the rest of the document. No snapshot is
    // stored.
    exec("UPDATE brands SET revision = " + std::to_string(head) +
         ", data_json = json_set(data_json, '$.identity.name', '" + name + "') WHERE id = '" +
         brand + "'");
  }
  // Stores one revision's document in brand_revisions, where a pinned read below the head finds
  // its document; `json` is spliced between single quotes.
  void add_snapshot(const std::string& brand, std::int64_t revision, const std::string& json) {
    exec("INSERT INTO brand_revisions (brand_id, revision, data_json, created_at) VALUES ('" +
         brand + "', " + std::to_string(revision) + ", '" + json + "', 'now')");
  }

  // Goes through the fixture's one session_, so a pin made by one resolve carries over to the
  // next; refresh defaults to false, as a plain read.
  std::expected<ResolvedBrand, ToolError> resolve(std::optional<std::string> brand_id,
                                                  bool refresh = false) {
    return run(resolve_brand(brands_, session_, std::move(brand_id), refresh));
  }

  // The revision `brand` is pinned to, as a read of it shows: the brand is raised to revision
  // kProbeHead with a snapshot of every revision from 0 to 20, and read without refresh, which
  // serves the snapshot of its pin, or pins and serves the head when it has none. Changes the
  // brand (creating it when missing): the last look at it in a test.
  static constexpr std::int64_t kProbeHead = 1000;
  // Only pins from 0 to 20 can be seen, because snapshots exist only for those revisions. Pinned
  // at 2, the read serves snapshot 2 and returns 2. Unpinned, or pinned at 21 or above, the read
  // serves head 1000, which shows as nullopt.
  std::optional<std::int64_t> pin_of(const std::string& brand) {
    // Replaces whatever current document the brand held, even one that fails to load, with a
    // minimal one that has only a schemaVersion.
    const std::string current = R"('{"schemaVersion":"zarn-brand/0.1"}')";
    exec(
        "INSERT OR IGNORE INTO brands (id, name, schema_version, data_json, created_at, "
        "updated_at) VALUES ('" +
        brand + "', 'Probe', 'zarn-brand/0.1', " + current + ", 'now', 'now')");
    exec("UPDATE brands SET revision = " + std::to_string(kProbeHead) + ", data_json = " + current +
         " WHERE id = '" + brand + "'");
    // The recursive CTE yields the 21 numbers 0 through 20, and one '{}' snapshot row is inserted
    // for each.
    exec(
        "WITH RECURSIVE r(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM r WHERE n < 20) "
        "INSERT OR IGNORE INTO brand_revisions (brand_id, revision, data_json, created_at) "
        "SELECT '" +
        brand + "', n, '{}', 'now' FROM r");
    auto read = resolve(brand);
    EXPECT_TRUE(read.has_value()) << read.error().message;
    // Serving kProbeHead means the read found no usable pin and served the head; both cases report
    // nullopt.
    if (!read || read->served_revision == kProbeHead) return std::nullopt;
    return read->served_revision;
  }

  // Calls `tool` and returns the compact JSON of its value, or "error: {message}".
  std::string call(const Tool& tool, const char* arguments) {
    auto result = run(testing::read_back(tool.call(parse_json(arguments))));
    if (!result) {
      return std::string(result.error().kind == ToolError::Kind::kFailed ? "failed: "
                                                                         : "invalid: ") +
             result.error().message;
    }
    return json::to_compact(*result);
  }

  // Declared first, so it is destroyed last: the temporary directory outlives brands_ and the raw
  // connection to the file inside it.
  zarn::testing::TempDir dir_;
  sqlite3* raw_ = nullptr;
  std::shared_ptr<db::BrandRepository> brands_;
  // A single session for the fixture; resolve, pin_of and every tool built here share its pins,
  // which is why pin_of alters later reads of the brand it probes.
  std::shared_ptr<SessionState> session_ = std::make_shared<SessionState>("starter", "demo");
};

// Compact JSON of brandName, so a string comes back quoted, e.g. "\"Head\"", and an absent name as
// null.
std::string name_of(const ResolvedBrand& brand) {
  return json::to_compact(*brand.to_json().find("brandName"));
}

// Each case sets a pin directly, sets the head, reads once with or without refresh, then checks
// what was served and where the pin ends up.
TEST_F(BrandDbTest, PinningTable) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> pin_before;
    std::int64_t head;
    bool refresh;
    bool snapshot;  // whether a snapshot of the pinned revision is stored
    std::int64_t pin_after;
    std::int64_t served;
    const char* brand_name;  // "Head" for the current document, "Snap" for the snapshot
  };
  const Case cases[] = {
      {"first read pins the head", std::nullopt, 4, false, false, 4, 4, "Head"},
      {"refresh without a pin", std::nullopt, 4, true, false, 4, 4, "Head"},
      {"refresh moves an old pin", 2, 4, true, true, 4, 4, "Head"},
      {"refresh moves a pin above the head", 6, 4, true, false, 4, 4, "Head"},
      {"pin at the head", 4, 4, false, false, 4, 4, "Head"},
      {"pin below the head serves its snapshot", 2, 4, false, true, 2, 2, "Snap"},
      {"pin below the head without a snapshot", 2, 4, false, false, 4, 4, "Head"},
      {"pin above the head stays", 6, 4, false, false, 6, 4, "Head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own brand, named from its index by pointer difference: the third case
    // gets "b-2", so no pin leaks between cases.
    const std::string brand = std::string("b-") + std::to_string(&c - cases);
    // Copies the starter row under the new id, so the brand starts with a document that loads;
    // set_head then names its current document "Head".
    exec(
        "INSERT INTO brands (id, name, schema_version, data_json, created_at, updated_at) "
        "SELECT '" +
        brand +
        "', name, schema_version, data_json, created_at, updated_at "
        "FROM brands WHERE id = 'starter'");
    set_head(brand, c.head, "Head");
    // Only cases with a pin store a snapshot, so *pin_before is read only when it holds a value.
    if (c.snapshot) add_snapshot(brand, *c.pin_before, R"({"identity":{"name":"Snap"}})");
    // Pinning in the session without a read allows pins no read would make, such as 6 above a head
    // of 4.
    if (c.pin_before) session_->pin_revision(brand, *c.pin_before);

    auto resolved = resolve(brand, c.refresh);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
    EXPECT_EQ(resolved->served_revision, c.served);
    EXPECT_EQ(resolved->head_revision, c.head);
    EXPECT_EQ(name_of(*resolved), std::string("\"") + c.brand_name + "\"");
    // A revisionNote appears exactly when the served revision trails the head; a pin above the
    // head serves head 4 and gets none.
    EXPECT_EQ(resolved->to_json().find("revisionNote") != nullptr, c.served < c.head);
    // A brand named by argument reports kArgument in every case.
    EXPECT_EQ(resolved->source, TargetSource::kArgument);
    // A pin above the head is kept while the head is served, but a refresh brings it down to the
    // head: compare the last case with the fourth.
    EXPECT_EQ(pin_of(brand), c.pin_after);
  }
}

// The starter brand, as opened, is the session's active brand at revision 1, named Default, as the
// assertions below show.
TEST_F(BrandDbTest, PinStoryAcrossEdits) {
  // Without a brand_id the active brand is read and reported as kActive; this first read pins
  // revision 1.
  auto first = resolve(std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->source, TargetSource::kActive);
  EXPECT_EQ(first->served_revision, 1);

  // The user edits the brand: revision 2 becomes the head, revision 1 stays served.
  add_snapshot("starter", 2, R"({"identity":{"name":"Two"}})");
  set_head("starter", 2, "Two");
  // Naming the active brand by id uses the same pin, since the pin belongs to the brand whichever
  // way it was chosen; only source changes to kArgument.
  auto pinned = resolve("starter");
  ASSERT_TRUE(pinned.has_value());
  EXPECT_EQ(pinned->source, TargetSource::kArgument);
  EXPECT_EQ(pinned->served_revision, 1);
  EXPECT_EQ(pinned->head_revision, 2);
  EXPECT_EQ(name_of(*pinned), "\"Default\"");

  // A refresh with no id moves the active brand's pin to 2, and the plain read after it stays
  // there.
  auto refreshed = resolve(std::nullopt, true);
  ASSERT_TRUE(refreshed.has_value());
  EXPECT_EQ(refreshed->served_revision, 2);
  EXPECT_EQ(name_of(*refreshed), "\"Two\"");
  auto after = resolve(std::nullopt);
  EXPECT_EQ(after->served_revision, 2);

  // Brands are pinned independently.
  EXPECT_EQ(pin_of("zarn-example"), std::nullopt);
}

TEST_F(BrandDbTest, Failures) {
  // A session built from two nullopt values has no active brand, so a read without brand_id cannot
  // pick one.
  auto session = std::make_shared<SessionState>(std::nullopt, std::nullopt);
  auto none = run(resolve_brand(brands_, session, std::nullopt, false));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, ToolError::Kind::kFailed);
  EXPECT_EQ(none.error().message,
            "no brand_id supplied and no active brand; pass brand_id (see brand_list) or open a "
            "project/brand in Zarn");

  const struct {
    const char* id;
    const char* message;
  } unknown[] = {{"acme", "not found: brand acme"}, {"", "not found: brand "}};
  // An unknown id, the empty one included, fails as kFailed with the id after "brand "; no pin is
  // left behind, so the probe, which creates the brand, sees only its head.
  for (const auto& c : unknown) {
    auto r = resolve(c.id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ToolError::Kind::kFailed);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(pin_of(c.id), std::nullopt);
  }

  // A current document that fails to load after a new pin keeps the pin.
  exec(
      "UPDATE brands SET revision = 3, data_json = '{\"schemaVersion\":null}' "
      "WHERE id = 'starter'");
  // The read pins revision 3 before its document fails to load; pin_of can still report 3 because
  // it first replaces the broken document with one that loads.
  auto bad = resolve("starter");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid input: brand starter: document has no schemaVersion");
  EXPECT_EQ(pin_of("starter"), 3);
}

TEST_F(BrandDbTest, ToolResults) {
  // The fourth context slot is null here, unlike the whole-document test below, which passes a
  // WrittenDocuments there.
  const ToolContext context{brands_, nullptr, session_, nullptr};
  const TableTool list(kBrandList, context);
  const TableTool full(kBrandGetFull, context);
  const TableTool tokens(kBrandGetTokens, context);
  const TableTool component(kBrandGetComponent, context);

  // brand_list disregards its arguments: 42 and null give the same listing, which begins with the
  // zarn-example brand.
  const std::string listed = call(list, "42");
  EXPECT_TRUE(listed.starts_with(R"({"result":[{"id":"zarn-example","name":"Zarn Example",)"))
      << listed;
  EXPECT_EQ(call(list, "null"), listed);

  // How every tool reports the active starter brand at revision 1 before any pin changes; each
  // tool puts resolvedTarget before result.
  const std::string target =
      R"({"brandId":"starter","brandName":"Default","source":"active","brandRevision":1,)"
      R"("brandHeadRevision":1})";
  EXPECT_TRUE(call(full, "null")
                  .starts_with(R"({"resolvedTarget":)" + target + R"(,"result":{"$schema":)"));
  EXPECT_TRUE(call(tokens, R"({"brand_id":null,"refresh":false})")
                  .starts_with(R"({"resolvedTarget":)" + target + R"(,"result":{"color":)"));
  EXPECT_TRUE(call(component, R"({"id":"button"})")
                  .starts_with(R"({"resolvedTarget":)" + target + R"(,"result":{"description":)"));
  // Component ids match case by case: "Button" names no component and gives a null result, not an
  // error.
  EXPECT_EQ(call(component, R"({"id":"Button"})"),
            R"({"resolvedTarget":)" + target + R"(,"result":null})");
  // An unknown brand fails the call itself, with kind kFailed, not its arguments.
  EXPECT_EQ(call(component, R"({"id":"button","brand_id":"acme"})"),
            "failed: not found: brand acme");
  EXPECT_EQ(call(full, R"({"refresh":null})"), "invalid: invalid type: null, expected a boolean");
  EXPECT_EQ(call(component, "null"), "invalid: invalid type: null, expected struct ComponentArgs");
  // An argument error comes before any pinning.
  EXPECT_EQ(call(tokens, R"({"brand_id":"zarn-example","refresh":5})"),
            "invalid: invalid type: integer `5`, expected a boolean");
  // No pin for zarn-example: the call with refresh 5 stopped before it resolved the brand.
  EXPECT_EQ(pin_of("zarn-example"), std::nullopt);

  // A served snapshot that is not an object: null tokens and component, returned whole by full.
  add_snapshot("starter", 2, R"(["not","an","object"])");
  // With the pin at 2 and the head at 3, every tool serves snapshot 2, a JSON array, so brandName
  // is null and the note names 2 and 3.
  session_->pin_revision("starter", 2);
  set_head("starter", 3, "Three");
  const std::string pinned_target =
      R"({"brandId":"starter","brandName":null,"source":"active","brandRevision":2,)"
      R"("brandHeadRevision":3,"revisionNote":"This session is pinned to revision 2 so your )"
      R"(output stays coherent; the brand has since been edited to revision 3. Pass refresh: )"
      R"(true to re-read at the latest revision."})";
  // brand_get_full returns the served document whatever its shape, while tokens and component look
  // inside it and give null.
  EXPECT_EQ(call(full, "{}"),
            R"({"resolvedTarget":)" + pinned_target + R"(,"result":["not","an","object"]})");
  // [] reads as default arguments for tokens and ["button"] as a positional component id.
  EXPECT_EQ(call(tokens, "[]"), R"({"resolvedTarget":)" + pinned_target + R"(,"result":null})");
  EXPECT_EQ(call(component, R"(["button"])"),
            R"({"resolvedTarget":)" + pinned_target + R"(,"result":null})");

  // Components that are not an object, and a document without tokens.
  exec(R"(UPDATE brands SET data_json = '{"schemaVersion":"zarn-brand/0.1","components":[1]}' )"
       "WHERE id = 'zarn-example'");
  // The head of 1000 comes from the probe above; the exec replaced only data_json, so both reads
  // serve the edited current document at 1000.
  EXPECT_TRUE(call(component, R"({"id":"0","brand_id":"zarn-example"})")
                  .ends_with(R"("brandHeadRevision":1000},"result":null})"));
  EXPECT_TRUE(
      call(tokens, R"(["zarn-example"])").ends_with(R"("brandHeadRevision":1000},"result":null})"));

  // Dropping the tables under the repository turns brand_list's query into a failed call carrying
  // SQLite's "no such table" text.
  exec("DROP TABLE brand_revisions");
  exec("DROP TABLE projects");
  exec("DROP TABLE brands");
  EXPECT_EQ(call(list, "{}"),
            "failed: database query failed: error returned from database: (code: 1) no such "
            "table: brands");
}

// The text of the whole document, kept between calls, is always that of the document served:
// the served value in the indented form, after an edit of the current document that keeps its
// revision, for a pinned snapshot and after a refresh.
TEST_F(BrandDbTest, TheWholeDocumentsTextIsThatOfTheDocumentServed) {
  const TableTool full(
      kBrandGetFull, ToolContext{brands_, nullptr, session_, std::make_shared<WrittenDocuments>()});
  // Calls without read_back, so the value stays in the form the tool produced, and from_value
  // gives the text a client would receive.
  auto text = [&full](const char* arguments) {
    auto value = run(full.call(parse_json(arguments)));
    EXPECT_TRUE(value.has_value()) << value.error().message;
    // On error the failure is already recorded, and the empty string then fails to parse in
    // name_in.
    return value ? CallToolResult::from_value(std::move(*value)).text : std::string();
  };
  // The served brand's name; the whole text checked against the served value written anew.
  auto name_in = [](const std::string& reply) {
    const json::Value value = parse_json(reply);
    // The reply must equal the indented writing of its own parsed value, so kept text can never
    // differ from the value served.
    EXPECT_EQ(reply, json::to_indented(value));
    return json::to_compact(*value.find("result")->find("identity")->find("name"));
  };

  const std::string first = text("null");
  EXPECT_EQ(name_in(first), "\"Default\"");
  // An empty object reads like null, and the reply text is identical.
  EXPECT_EQ(text("{}"), first);

  exec(
      "UPDATE brands SET data_json = json_set(data_json, '$.identity.name', 'Edited') "
      "WHERE id = 'starter'");
  // The edit changed the document without raising revision 1, and the reply must show it.
  EXPECT_EQ(name_in(text("null")), "\"Edited\"");

  set_head("starter", 2, "Two");
  // Head 2 with the pin still at 1 serves revision 1's snapshot, named Default, not the edited
  // text.
  EXPECT_EQ(name_in(text("null")), "\"Default\"");  // the snapshot of revision 1
  EXPECT_EQ(name_in(text(R"({"refresh":true})")), "\"Two\"");
  EXPECT_EQ(name_in(text("null")), "\"Two\"");
}

// Reads the whole brand with refresh until `writing` ends, counting reads and those whose
// reply names another revision than the one its document (and the brand name) comes from.
boost::asio::awaitable<void> read_while_written(std::shared_ptr<const Tool> full,
                                                const std::atomic<bool>* writing,
                                                std::atomic<int>* reads,
                                                std::atomic<int>* mismatches) {
  // A do-while, so every coroutine reads at least once, even when the writer has already finished.
  do {
    // Each read refreshes, so the pin follows the newest committed head, and the revision and the
    // document come from what that refresh saw.
    auto value = co_await full->call(parse_json(R"({"brand_id":"starter","refresh":true})"));
    ++*reads;
    // continue in a do-while jumps to the condition, so a failed call counts as a mismatch and the
    // loop still ends with the writer.
    if (!value) {
      ++*mismatches;
      continue;
    }
    const json::Value reply = parse_json(CallToolResult::from_value(std::move(*value)).text);
    const json::Value& target = *reply.find("resolvedTarget");
    // The writer names each revision "rev N", so the expected name is rebuilt from brandRevision:
    // 57 expects "rev 57" in brandName and in identity.name.
    const std::string name = "rev " + json::to_compact(*target.find("brandRevision"));
    if (target.find("brandName")->as_string() != name ||
        reply.find("result")->find("identity")->find("name")->as_string() != name) {
      ++*mismatches;
    }
  } while (writing->load());
}

TEST_F(BrandDbTest, TheServedDocumentIsTheServedRevisionsUnderAConcurrentWriter) {
  // Names revision 1 in the same "rev N" form, so reads made before the first edit also match.
  set_head("starter", 1, "rev 1");
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> mismatches{0};

  // The desktop application: each edit raises the head, rewrites the current document with the
  // revision in its name and stores the snapshot, in one transaction.
  std::thread writer([&] {
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() / "zarn.sqlite").c_str(), &conn), SQLITE_OK);
    // The writer waits up to 5 s for the readers' locks rather than failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(conn, 5000);
    for (int revision = 2; revision <= 300; ++revision) {
      const std::string n = std::to_string(revision);
      // BEGIN IMMEDIATE takes the write lock first. The update and the snapshot copied from the
      // updated row commit together, so no read finds head N without its snapshot.
      const std::string sql =
          "BEGIN IMMEDIATE; UPDATE brands SET revision = " + n +
          ", data_json = json_set(data_json, '$.identity.name', 'rev " + n +
          "') WHERE id = 'starter'; INSERT INTO brand_revisions (brand_id, revision, data_json, "
          "created_at) SELECT id, revision, data_json, 'now' FROM brands WHERE id = 'starter'; "
          "COMMIT";
      EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(conn);
    }
    sqlite3_close(conn);
    // Cleared after the last commit; each reader stops after the first pass that sees it cleared.
    writing = false;
  });

  // The whole document's text is kept between calls, as serve keeps it.
  auto full = std::make_shared<const TableTool>(
      kBrandGetFull, ToolContext{brands_, nullptr, session_, std::make_shared<WrittenDocuments>()});
  // Eight coroutines share one io_context run by four threads, so calls on the same tool and
  // session overlap across threads.
  boost::asio::io_context io;
  for (int i = 0; i < 8; ++i) {
    boost::asio::co_spawn(io, read_while_written(full, &writing, &reads, &mismatches),
                          boost::asio::detached);
  }
  std::vector<std::thread> threads;
  // io.run returns once every detached coroutine has ended, which needs the writer to clear
  // writing first.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });
  for (auto& t : threads) t.join();
  writer.join();

  // With one read guaranteed per coroutine, more than eight reads shows that some reader ran again
  // while the writer was still working.
  EXPECT_GT(reads.load(), 8);
  EXPECT_EQ(mismatches.load(), 0) << "of " << reads.load() << " reads";
}

TEST_F(BrandDbTest, RegistryHoldsTheBrandTools) {
  // The second argument is null, as in the contexts above; only the four brand tools are looked up
  // here.
  ToolRegistry tools = build_tool_registry(brands_, nullptr, session_);
  for (const char* name :
       {"brand_get_component", "brand_get_full", "brand_get_tokens", "brand_list"}) {
    SCOPED_TRACE(name);
    // find returns null for a name that was never registered.
    auto tool = tools.find(name);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->name(), name);
  }
}

}  // namespace
}  // namespace zarn::mcp
