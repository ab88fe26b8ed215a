/*
 * Tests BrandRepository against a migrated database in a temporary directory. Rows are changed
 * directly through RawDb, and the repository's listing, head revision, current document, stored
 * revisions and error texts are checked. Each test gets its own directory and repository from the
 * fixture. Helpers reduce results to a value or to the error's message so that exact texts can be
 * compared.
 */
#include "zarn/db/brand_repository.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::db {
namespace {

using testing::RawDb;
using testing::run;
using testing::TempDir;

// A migrated database with the seed brands, a repository on it and a raw handle for changing
// rows behind the repository's back, as the desktop application would.
class BrandRepositoryTest : public ::testing::Test {
 protected:
  // The repository is emplaced only after the database opens, which is why it is held in an
  // optional.
  BrandRepositoryTest() {
    auto db = testing::open(file());
    EXPECT_TRUE(db.has_value()) << db.error().message();
    repo_.emplace(std::move(*db));
  }

  std::filesystem::path file() const { return dir_.path() / "zarn.sqlite"; }
  // Each call opens a fresh raw handle on the same file, so changes made through it are what the
  // repository sees on its next query.
  RawDb raw() const { return RawDb(file()); }

  // Adds brand `id` with `data_json` (SQL text literal) at revision 1.
  void add_brand(const std::string& id, const std::string& data_json,
                 const std::string& updated = "2026-02-01T00:00:00Z",
                 const std::string& schema_version = "zarn-brand/0.1") {
    // data_json is pasted in as it stands, so callers pass a SQL literal: a quoted string, or
    // X'..' for a blob.
    raw().exec(
        "INSERT INTO brands (id, name, schema_version, data_json, created_at, updated_at) "
        "VALUES ('" +
        id + "', 'Name " + id + "', '" + schema_version + "', " + data_json + ", '" + updated +
        "', '" + updated + "')");
  }

  std::expected<BrandHead, DbError> both(const std::string& id) {
    return run(repo_->load_brand_head(id));
  }
  // The head's revision, or the head's error.
  std::expected<std::int64_t, DbError> head(const std::string& id) {
    auto read = both(id);
    if (!read) return std::unexpected(std::move(read).error());
    return read->revision;
  }
  // The head's current document, or the error of the head or of the document.
  std::expected<json::Value, DbError> document(const std::string& id) {
    auto read = both(id);
    if (!read) return std::unexpected(std::move(read).error());
    if (!read->current) return std::unexpected(std::move(read->current).error());
    return **read->current;
  }
  std::expected<json::Value, DbError> revision(const std::string& id, std::int64_t n) {
    return run(repo_->load_brand_revision(id, n));
  }
  std::vector<BrandSummary> list() {
    auto brands = run(repo_->list_brands());
    EXPECT_TRUE(brands.has_value()) << brands.error().message();
    return brands.value_or(std::vector<BrandSummary>{});
  }

  TempDir dir_;
  std::optional<BrandRepository> repo_;
};

template <class T>
std::string error_of(const std::expected<T, DbError>& r) {
  // Gives "<no error>" on success so EXPECT_EQ on an expected error text fails readably.
  return r ? std::string("<no error>") : r.error().message();
}

TEST_F(BrandRepositoryTest, SeedBrandsListNewestFirst) {
  const std::vector<BrandSummary> brands = list();
  const std::vector<BrandSummary> expected = {
      {"zarn-example", "Zarn Example", "zarn-brand/0.1", "2026-05-19T00:00:00Z"},
      {"starter", "Default", "zarn-brand/0.1", "2026-01-01T00:00:00+00:00"},
  };
  EXPECT_EQ(brands, expected);
}

TEST_F(BrandRepositoryTest, ListOrdersByUpdatedTextThenIdAndShowsTheColumnsVersion) {
  add_brand("b", "'{}'", "2026-06-01T00:00:00Z", "zarn-brand/9");
  // "a" and "b" share one updated text, so the id breaks the tie in ascending order.
  add_brand("a", "'{}'", "2026-06-01T00:00:00Z");
  add_brand("c", "'{}'", "2026-06-01T00:00:00+00:00");
  std::vector<std::string> ids;
  for (const auto& b : list()) ids.push_back(b.id);
  // "...00+00:00" sorts before "...00Z" as text, whatever the instants.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "zarn-example", "starter"}));
  // Index 1 is "b": the schema_version column is listed as stored, not taken from the document.
  EXPECT_EQ(list()[1].schema_version, "zarn-brand/9");

  // An empty table lists as an empty vector, not an error.
  raw().exec("DELETE FROM brands");
  EXPECT_TRUE(list().empty());
}

TEST_F(BrandRepositoryTest, HeadRevision) {
  raw().exec("UPDATE brands SET revision = 1 WHERE id = 'starter'");
  EXPECT_EQ(head("starter"), 1);
  raw().exec("UPDATE brands SET revision = 7 WHERE id = 'starter'");
  EXPECT_EQ(head("starter"), 7);
  EXPECT_EQ(error_of(head("acme")), "not found: brand acme");
  // An empty id is looked up like any other and gives the same not-found text with nothing after
  // "brand ".
  EXPECT_EQ(error_of(head("")), "not found: brand ");

  // Text in the integer revision column fails the column read, which becomes a query error naming
  // column 0.
  raw().exec("UPDATE brands SET revision = 'seven' WHERE id = 'starter'");
  const std::string message = error_of(head("starter"));
  EXPECT_TRUE(message.starts_with("database query failed: error occurred while decoding column 0"))
      << message;
}

TEST_F(BrandRepositoryTest, CurrentDocumentIsUpgradedOrRefused) {
  auto starter = document("starter");
  ASSERT_TRUE(starter.has_value()) << starter.error().message();
  EXPECT_EQ(starter->find("identity")->find("name")->as_string(), "Default");

  const struct {
    const char* data_json;  // SQL literal
    const char* message;    // empty: served unchanged
  } cases[] = {
      {R"('{"schemaVersion":"zarn-brand/0.1","meta":{"schemaVersion":"other"},"x":1}')", ""},
      {"'[]'", "invalid input: brand x: document has no schemaVersion"},
      {"'{}'", "invalid input: brand x: document has no schemaVersion"},
      {R"('{"schemaVersion":null}')", "invalid input: brand x: document has no schemaVersion"},
      {R"('{"schemaVersion":5}')", "invalid input: brand x: document has no schemaVersion"},
      {R"('{"schemaVersion":"zarn-brand/0.2"}')",
       "invalid input: brand x: unknown schema version \"zarn-brand/0.2\"; this build "
       "understands \"zarn-brand/0.1\""},
      {"'oops'", "failed to deserialize value from JSON: expected value at line 1 column 1"},
      {"X'7B7D'",
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected TEXT, found BLOB"},
      {R"('{"schemaVersion":"zarn-brand/0.1"} x')",
       "failed to deserialize value from JSON: trailing characters at line 1 column 36"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_json);
    // Every case reuses id "x", so the previous case's row is removed first.
    raw().exec("DELETE FROM brands WHERE id = 'x'");
    add_brand("x", c.data_json);
    auto doc = document("x");
    if (*c.message == '\0') {
      ASSERT_TRUE(doc.has_value()) << doc.error().message();
      // Served unchanged means equal to a fresh parse of the stored text.
      auto stored = json::parse(raw().value("SELECT data_json FROM brands WHERE id = 'x'"));
      EXPECT_EQ(*doc, *stored);
    } else {
      EXPECT_EQ(error_of(doc), c.message);
    }
    // A document that cannot be served does not fail the head itself.
    auto with_head = both("x");
    ASSERT_TRUE(with_head.has_value()) << with_head.error().message();
    // add_brand sets no revision, so 1 here is the value the row is created with.
    EXPECT_EQ(with_head->revision, 1);
  }
  EXPECT_EQ(error_of(document("acme")), "not found: brand acme");

  // Only the document's own tag decides, never the schema_version column.
  add_brand("old-column", R"('{"schemaVersion":"zarn-brand/0.1"}')", "2026-02-01T00:00:00Z",
            "zarn-brand/0.0");
  EXPECT_TRUE(document("old-column").has_value());
  add_brand("new-column", R"('{"schemaVersion":"zarn-brand/0.0"}')", "2026-02-01T00:00:00Z",
            "zarn-brand/0.1");
  EXPECT_EQ(error_of(document("new-column")),
            "invalid input: brand new-column: unknown schema version \"zarn-brand/0.0\"; this "
            "build understands \"zarn-brand/0.1\"");

  // After the loop "x" holds the trailing-characters case; its cause is the parser's text without
  // the "failed to deserialize" prefix.
  EXPECT_EQ(document("x").error().causes(),
            std::vector<std::string>{"trailing characters at line 1 column 36"});
}

// The current document is decoded once while its stored text stays the same, and anew as soon
// as the text changes.
TEST_F(BrandRepositoryTest, TheCurrentDocumentIsKeptWhileItsTextStaysTheSame) {
  auto first = both("starter");
  auto again = both("starter");
  ASSERT_TRUE(first && first->current && again && again->current);
  // Equal pointers show the second read reused the first decode rather than parsing again.
  EXPECT_EQ(first->current->get(), again->current->get());

  raw().exec(
      "UPDATE brands SET data_json = json_set(data_json, '$.identity.name', 'Renamed') "
      "WHERE id = 'starter'");
  auto changed = both("starter");
  ASSERT_TRUE(changed && changed->current);
  // Any change to the stored text gives a new decoded document, checked by pointer and by content.
  EXPECT_NE(changed->current->get(), first->current->get());
  EXPECT_EQ(json::to_compact(*(*changed->current)->find("identity")->find("name")), "\"Renamed\"");
}

TEST_F(BrandRepositoryTest, RevisionsAreServedAsStored) {
  // Revision 1 of the seed brand holds the same document that is served as current.
  auto first = revision("starter", 1);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(*first, *document("starter"));

  const struct {
    std::int64_t revision;
    const char* data_json;
  } snapshots[] = {
      {2, R"('{"schemaVersion":"zarn-brand/7","identity":{"name":"Old"}}')"},
      {3, R"('"just text"')"},
      {4, "'[1,2]'"},
  };
  for (const auto& s : snapshots) {
    SCOPED_TRACE(s.revision);
    raw().exec(
        "INSERT INTO brand_revisions (brand_id, revision, data_json, created_at) VALUES "
        "('starter', " +
        std::to_string(s.revision) + ", " + s.data_json + ", 'now')");
    auto doc = revision("starter", s.revision);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    auto stored = json::parse(raw().value(
        "SELECT data_json FROM brand_revisions WHERE revision = " + std::to_string(s.revision)));
    EXPECT_EQ(*doc, *stored);
  }

  // A missing revision, a negative one and an unknown brand all give the same not-found form
  // naming brand and revision.
  EXPECT_EQ(error_of(revision("starter", 9)), "not found: brand starter revision 9");
  EXPECT_EQ(error_of(revision("starter", -1)), "not found: brand starter revision -1");
  EXPECT_EQ(error_of(revision("acme", 1)), "not found: brand acme revision 1");
  raw().exec(
      "INSERT INTO brand_revisions (brand_id, revision, data_json, created_at) VALUES "
      "('starter', 5, '{', 'now')");
  // Text that is not JSON is a deserialize error, not a not-found.
  EXPECT_TRUE(
      error_of(revision("starter", 5)).starts_with("failed to deserialize value from JSON: "));
}

TEST_F(BrandRepositoryTest, MissingTableIsAQueryError) {
  raw().exec("DROP TABLE brand_revisions");
  // The SQLite error passes up unchanged as a query error carrying code 1 and SQLite's own
  // message.
  EXPECT_EQ(error_of(revision("starter", 1)),
            "database query failed: error returned from database: (code: 1) no such table: "
            "brand_revisions");
}

}  // namespace
}  // namespace zarn::db
