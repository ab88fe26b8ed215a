/*
 * Tests the project repository against a migrated SQLite database in a temporary directory: rows
 * are written through a separate raw connection, then read back through the repository's get and
 * list coroutines, which the run helper drives to completion. The tests cover how a stored
 * document decodes and the exact error messages when it does not, the order and brand filter of
 * the list, and how one bad column or kind fails a whole list. The last test hooks SQLite's
 * statement trace on the pool's single connection, so that another connection changes a row
 * between the list statement and the per-row brand lookups. The fixture's constructor calls
 * reopen, which fills db_ and repo_ before any helper uses them.
 */
#include "zarn/db/project_repository.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "query.hpp"
#include "test_support.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::db {
namespace {

using testing::RawDb;
using testing::run;
using testing::TempDir;

using Summaries = std::vector<ProjectSummary>;

// A stored project document of `kind` in `directory`, as the desktop application writes one.
std::string document(const std::string& id, const std::string& kind = "deck",
                     const std::string& brand = "starter") {
  // The arguments are pasted into the JSON text as they are, so they must hold no quote or
  // backslash; document("p1") gives name "Name p1" and directory "/projects/p1", which
  // GetReadsTheDocument expects.
  return R"({"schemaVersion":"zarn-project/0.3","id":")" + id + R"(","brandId":")" + brand +
         R"(","name":"Name )" + id + R"(","kind":")" + kind +
         R"(","framework":"react","directory":"/projects/)" + id +
         R"(","created":"2026-01-01T00:00:00Z","updated":"2026-01-02T00:00:00Z","extra":1})";
}

// Quotes `text` as an SQL string literal.
std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Each quote inside the text is doubled, so literal("it's") gives 'it''s' and the value cannot
    // end the SQL string early.
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A migrated database (seed brands "starter" and "zarn-example", no projects), a repository on
// it and a raw handle for writing rows behind the repository's back, as the desktop application
// would.
class ProjectRepositoryTest : public ::testing::Test {
 protected:
  // With default settings; a failed ASSERT inside reopen returns only from reopen and leaves repo_
  // empty.
  ProjectRepositoryTest() { reopen({}); }

  void reopen(DatabaseSettings settings) {
    // The old repository is dropped before the file is opened again; rows written earlier stay,
    // since the file is the same.
    repo_.reset();
    auto db = testing::open(file(), settings);
    ASSERT_TRUE(db.has_value()) << db.error().message();
    // db_ is made from the same value so tests can call with_connection on it, while the
    // repository takes the original.
    db_.emplace(*db);
    repo_.emplace(std::move(*db));
  }

  std::filesystem::path file() const { return dir_.path() / "zarn.sqlite"; }
  // Each call opens a new raw handle on the file.
  RawDb raw() const { return RawDb(file()); }

  // `data_json` is an SQL expression; the columns beside it are given separately, as they may
  // disagree with the document.
  void add(const std::string& id, const std::string& updated, const std::string& kind = "deck",
           const std::string& brand = "starter", std::optional<std::string> data_json = {}) {
    // The directory column is always '/projects/x' while the document says "/projects/<id>", so a
    // test can tell which one was read; a "Deck" kind column still gets a document with kind
    // "deck", so the column alone is invalid.
    raw().exec(
        "INSERT INTO projects (id, brand_id, name, kind, framework, directory, data_json, "
        "created_at, updated_at) VALUES (" +
        literal(id) + ", " + literal(brand) + ", " + literal("Name " + id) + ", " + literal(kind) +
        ", 'react', '/projects/x', " +
        data_json.value_or(literal(document(id, kind == "Deck" ? "deck" : kind, brand))) +
        ", '2026-01-01T00:00:00Z', " + literal(updated) + ")");
  }

  std::expected<core::Project, DbError> get(const std::string& id) { return run(repo_->get(id)); }
  std::expected<Summaries, DbError> list(std::optional<std::string> brand = std::nullopt) {
    return run(repo_->list(std::move(brand)));
  }
  // On failure the error is recorded and an empty list returned, so a test can go on comparing.
  Summaries list_ok(std::optional<std::string> brand = std::nullopt) {
    auto rows = list(std::move(brand));
    EXPECT_TRUE(rows.has_value()) << rows.error().message();
    return rows.value_or(Summaries{});
  }

  TempDir dir_;
  std::optional<Database> db_;
  std::optional<ProjectRepository> repo_;
};

template <class T>
std::string error_of(const std::expected<T, DbError>& r) {
  // Success maps to "<no error>" so that outcome can be compared with an expected message like any
  // error.
  return r ? std::string("<no error>") : r.error().message();
}

TEST_F(ProjectRepositoryTest, GetReadsTheDocument) {
  add("p1", "2026-01-02T00:00:00Z");
  auto project = get("p1");
  ASSERT_TRUE(project.has_value()) << project.error().message();
  EXPECT_EQ(project->id, "p1");
  EXPECT_EQ(project->name, "Name p1");
  EXPECT_EQ(project->kind, core::ProjectKind::kDeck);
  // "/projects/p1" comes from the document, not the '/projects/x' column, so get reads data_json.
  EXPECT_EQ(project->directory, "/projects/p1");
}

TEST_F(ProjectRepositoryTest, GetFailures) {
  add("p1", "2026-01-02T00:00:00Z");
  // An empty object, a document with the key id given twice on two lines, and a blob: each has
  // valid columns but a document that cannot be decoded.
  add("empty", "2026-01-02T00:00:00Z", "ui", "starter", "'{}'");
  add("later", "2026-01-02T00:00:00Z", "ui", "starter", literal("{\"id\":\"x\",\n\"id\":\"y\"}"));
  add("blob", "2026-01-02T00:00:00Z", "ui", "starter", "X'7B7D'");
  struct Case {
    const char* id;
    const char* message;
    bool not_found;
  };
  // Lookups match the id exactly: a different case, an empty id and a trailing space are all not
  // found, and the message ends with the id as given.
  const Case cases[] = {
      {"P1", "not found: project P1", true},
      {"", "not found: project ", true},
      {"p1 ", "not found: project p1 ", true},
      {"empty",
       "failed to deserialize value from JSON: missing field `schemaVersion` at line 1 column 2",
       false},
      {"later", "failed to deserialize value from JSON: duplicate field `id` at line 2 column 4",
       false},
      {"blob",
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected TEXT, found BLOB",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto project = get(c.id);
    EXPECT_EQ(error_of(project), c.message);
    if (!project) {
      // Only the three unknown ids report kNotFound; a decoding failure reports another kind.
      EXPECT_EQ(project.error().kind() == DbError::Kind::kNotFound, c.not_found);
    }
  }
}

TEST_F(ProjectRepositoryTest, ListsNewestFirstTiesByIdWithTheRowsBrand) {
  // An empty table lists as an empty vector, not an error.
  EXPECT_EQ(list_ok(), Summaries{});
  add("b", "2026-03-01T00:00:00Z", "ui", "zarn-example");
  add("a", "2026-03-01T00:00:00Z", "video");
  add("c", "2026-04-01T00:00:00Z", "social");
  // Times compare as text: '+' is below 'Z', so the same moment written with an offset lists
  // after the one written with "Z".
  add("d", "2026-03-01T00:00:00+00:00", "brochure");
  // Rows sort by updated_at descending, then id ascending: c (April) first, then a and b tied on
  // time, then d; each summary's brand comes from its own row, as b shows.
  const Summaries expected = {
      {"c", "Name c", core::ProjectKind::kSocial, "starter", "2026-04-01T00:00:00Z"},
      {"a", "Name a", core::ProjectKind::kVideo, "starter", "2026-03-01T00:00:00Z"},
      {"b", "Name b", core::ProjectKind::kUi, "zarn-example", "2026-03-01T00:00:00Z"},
      {"d", "Name d", core::ProjectKind::kBrochure, "starter", "2026-03-01T00:00:00+00:00"},
  };
  EXPECT_EQ(list_ok(), expected);
}

TEST_F(ProjectRepositoryTest, FilteredListCarriesTheFilterText) {
  add("s1", "2026-03-01T00:00:00Z", "deck", "starter");
  add("z1", "2026-03-02T00:00:00Z", "ui", "zarn-example");
  add("s2", "2026-03-03T00:00:00Z", "ui", "starter");
  // The filtered list keeps the newest-first order.
  EXPECT_EQ(
      list_ok("starter"),
      (Summaries{{"s2", "Name s2", core::ProjectKind::kUi, "starter", "2026-03-03T00:00:00Z"},
                 {"s1", "Name s1", core::ProjectKind::kDeck, "starter", "2026-03-01T00:00:00Z"}}));
  EXPECT_EQ(list_ok("zarn-example").size(), 1u);
  // Brand ids compare byte for byte, and an unknown brand is not an error.
  EXPECT_EQ(list_ok("Starter"), Summaries{});
  EXPECT_EQ(list_ok("no-such-brand"), Summaries{});
}

TEST_F(ProjectRepositoryTest, UnknownKindColumnFailsTheWholeList) {
  add("good", "2026-03-02T00:00:00Z", "ui");
  add("bad", "2026-03-01T00:00:00Z", "Deck");
  const std::string message =
      "failed to deserialize value from JSON: unknown variant `Deck`, expected one of `ui`, "
      "`deck`, `brochure`, `video`, `social`";
  // A kind column that is not one of the listed variants fails the list, even though the "good"
  // row alone would decode.
  EXPECT_EQ(error_of(list()), message);
  EXPECT_EQ(error_of(list("starter")), message);
  // The filter leaves the bad row out, so the list succeeds.
  EXPECT_EQ(error_of(list("zarn-example")), "<no error>");
  // The document's own kind is valid, so the project itself still loads.
  auto project = get("bad");
  ASSERT_TRUE(project.has_value()) << project.error().message();
  EXPECT_EQ(project->kind, core::ProjectKind::kDeck);
}

TEST_F(ProjectRepositoryTest, UndecodableColumnFailsTheList) {
  add("a", "2026-03-01T00:00:00Z");
  raw().exec("UPDATE projects SET brand_id = X'00' WHERE id = 'a'");
  const std::string message =
      "database query failed: error occurred while decoding column 0: mismatched types; expected "
      "TEXT, found BLOB";
  // Without a filter the brand column is read by the per-row lookup.
  EXPECT_EQ(error_of(list()), message);
  // With the brand restored and the name made a blob, the error now names column 1 instead of
  // column 0.
  raw().exec("UPDATE projects SET brand_id = 'starter', name = X'00' WHERE id = 'a'");
  EXPECT_EQ(error_of(list()),
            "database query failed: error occurred while decoding column 1: mismatched types; "
            "expected TEXT, found BLOB");
}

// Changes a row from another connection the first time a brand lookup starts, before that
// statement reads anything: the list statement has completed by then.
struct ChangeOnFirstLookup {
  // Run once, from the trace callback, on a second connection opened by the test.
  std::string sql;  // run on `writer`
  sqlite3* writer = nullptr;
  // Set on the first matching lookup so the change runs only once per list.
  bool done = false;

  static int on_trace(unsigned type, void* context, void* statement, void*) {
    auto* self = static_cast<ChangeOnFirstLookup*>(context);
    // SQLITE_TRACE_STMT fires as a statement starts running; any other event type is ignored.
    if (type != SQLITE_TRACE_STMT || self->done) return 0;
    // The SQL text must match the lookup statement exactly, so the list statement itself never
    // triggers the change.
    if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) !=
        "SELECT brand_id FROM projects WHERE id = ?1") {
      return 0;
    }
    self->done = true;
    EXPECT_EQ(sqlite3_exec(self->writer, self->sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    return 0;
  }
};

TEST_F(ProjectRepositoryTest, LookupsSeeTheTableAsItIsWhenEachRuns) {
  struct Case {
    const char* name;
    const char* change;
    std::string outcome;  // the error, or the brands of the rows
  };
  // A deleted row makes its lookup return nothing, which fails the whole list with a query error;
  // a moved row lists with its new brand while keeping its place from the list statement.
  const Case cases[] = {
      {"a project deleted after the list statement", "DELETE FROM projects WHERE id = 'second'",
       "database query failed: no rows returned by a query that expected to return at least one "
       "row"},
      {"a project moved to another brand",
       "UPDATE projects SET brand_id = 'zarn-example' WHERE id = 'second'", "starter zarn-example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is cleared on each pass so both cases start with the same two starter rows.
    raw().exec("DELETE FROM projects");
    add("first", "2026-03-02T00:00:00Z");
    add("second", "2026-03-01T00:00:00Z");
    // One connection, so that the hook sees every statement.
    DatabaseSettings settings;
    settings.pool.max_connections = 1;
    // With a single pooled connection, the list runs on the connection the trace was installed on.
    reopen(settings);

    ChangeOnFirstLookup hook{c.change};
    ASSERT_EQ(sqlite3_open(file().c_str(), &hook.writer), SQLITE_OK);
    auto install = [&hook](Connection& conn) {
      return sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, &ChangeOnFirstLookup::on_trace,
                              &hook);
    };
    // The trace is installed through the database's own pool rather than the raw handle, since
    // only the pool's connection runs the repository's statements.
    ASSERT_EQ(run(with_connection(*db_, std::move(install))), SQLITE_OK);

    auto rows = list();
    auto uninstall = [](Connection& conn) {
      return sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr);
    };
    // The trace holds a pointer to hook, a local of this pass, so it is removed before hook goes
    // out of scope.
    ASSERT_EQ(run(with_connection(*db_, std::move(uninstall))), SQLITE_OK);
    sqlite3_close(hook.writer);

    // The hook must have run, otherwise the outcome says nothing about a change between
    // statements.
    EXPECT_TRUE(hook.done);
    if (rows) {
      std::string brands;
      // Brands are joined with spaces in list order, first then second.
      for (const auto& row : *rows) brands += (brands.empty() ? "" : " ") + row.brand_id;
      EXPECT_EQ(brands, c.outcome);
    } else {
      EXPECT_EQ(rows.error().message(), c.outcome);
      EXPECT_EQ(rows.error().kind(), DbError::Kind::kQuery);
    }
  }
}

}  // namespace
}  // namespace zarn::db
