/*
 * Tests how opening a database file runs the embedded migrations. The migration list is pinned to
 * the migration files and their frozen digests. A new file must get every migration with one
 * bookkeeping row each, and the seeded brands, trigger, indexes and foreign keys are checked
 * afterwards. Helpers from test_support open a file with all migrations or only the first few. A
 * test can therefore stop part-way, change the file through a plain RawDb connection, and open it
 * again to see what the later migrations or the checks on applied versions do. Refusal tests
 * confirm which error comes back and which bookkeeping versions remain.
 */
#include "migration.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection.hpp"
#include "test_support.hpp"
#include "zarn/db/database.hpp"

namespace zarn::db {
namespace {

using testing::first_migrations;
using testing::open;
using testing::open_with;
using testing::RawDb;
using testing::TempDir;

// Renders bytes as lowercase hex, high nibble first, two characters per byte: {0x0a, 0xff} gives
// "0aff". This matches the expected digests below; SQLite's hex() gives uppercase, so bookkeeping
// comparisons pass this through upper().
std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string upper(std::string s) {
  // The cast to unsigned char keeps std::toupper defined for bytes above 0x7f, which a signed char
  // would pass as negative values.
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Binary mode keeps every byte, so comparisons with a migration's SQL or with the garbage file see
// no newline translation.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh temporary directory, and file() always names the same database path
// inside it, so a test can open, edit and reopen that one file.
class MigrationTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "zarn.sqlite"; }

  // Every bookkeeping row: version, description, success, hex checksum, installed_on,
  // execution_time.
  std::vector<std::vector<std::string>> bookkeeping() {
    // Reads through a separate raw connection, so the rows show what is stored in the file rather
    // than what the program's connection reports.
    RawDb raw(file());
    return raw.rows(
        "SELECT version, description, success, hex(checksum), installed_on, execution_time "
        "FROM _zarn_migrations ORDER BY version");
  }

  TempDir dir_;
};

// The digests are stored in every database these migrations have touched: a file whose text
// changes by one byte makes the program refuse those databases as modified.
TEST_F(MigrationTest, EmbeddedMigrationsAreTheTenFrozenFilesInOrder) {
  const struct {
    std::string_view description;
    std::string_view sha384;
  } expected[] = {
      {"settings",
       "b3d83d7e407678bda49748b311357882006c3e34d2ef7699d44a23fa6d29d7eec1500292c4fee2e6ef4e2fe2de"
       "21e6df"},
      {"brands",
       "0cdde19207a5313c5c5c4f9184ee108db199b8ccad3b1eaa62060a3543703735ed365bf7017492a942fbfe8489"
       "30f490"},
      {"projects",
       "cc88a720184421b6dbe8d16dff5c493442f5b5299744a67450c79eeaa70f685be07cf55e798a578feaf3a1faf6"
       "5936b3"},
      {"starter brand",
       "0dfb490043cc59352cc7dcd88da3f059b220f504fe66df5612dc03a7c58ec016323a62569b92db1b1b7d66fa60"
       "cb8631"},
      {"zarn brand",
       "db8451d3fd5d48fa654352dfa9fb8d9d1b49858fd5669745427551c443e8cf38a6493f96f18c228dbd82993b79"
       "6c7f08"},
      {"rename starter to default",
       "5f537ebe12b9c45e683ad950a472c9b8cf402e89bd9ddebb71491862fc4b975ab7e92d44c0f886cc66603a0180"
       "a0079d"},
      {"zarn example story",
       "8c3b78519f786395eeb6da05768f016075bb21a9fbcbee1e04ecb7bbb7ccef5110435ab0debbeed2d78caff8bf"
       "51ddc6"},
      {"brand revisions",
       "d3d2fbee1b69ba3138e9f8265f52e7fcefbc75f64f688ba21bb8ad5862cd9b5d23d98b0bb9719163f58a1c2008"
       "44bbf0"},
      {"project conformed revision",
       "968bf93523a4dc3bd390f2463457c0135a9ab288d3e67a2d43bb6c34f27a75145dd95d641145da778fa029cefd"
       "695eb4"},
      {"project geometry",
       "082274a0f62f038d4113ec3cd301b67876159abd52e0b0190c39a03caeea9f7c6ede288f36031f5df498be1291"
       "7c451c"},
  };
  auto migrations = embedded_migrations();
  // The count is asserted first, so indexing expected in the loop cannot run past its ten entries.
  ASSERT_EQ(migrations.size(), std::size(expected));
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    SCOPED_TRACE(migrations[i].file_name);
    // Versions are consecutive from 1: entry i holds version i + 1.
    EXPECT_EQ(migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(migrations[i].description, expected[i].description);
    EXPECT_EQ(hex(migrations[i].checksum), expected[i].sha384);
    // The SQL must equal the file's bytes exactly. Together with the digest check, any edit to a
    // migration file fails here before it can reach a stored database.
    EXPECT_EQ(migrations[i].sql,
              read_file(std::filesystem::path(ZARN_DB_MIGRATIONS_DIR) / migrations[i].file_name));
  }
}

TEST_F(MigrationTest, NewFileGetsEveryMigration) {
  auto db = open(file());
  // The streamed message explains a failed open in the test output.
  ASSERT_TRUE(db.has_value()) << db.error().message();

  auto rows = bookkeeping();
  auto migrations = embedded_migrations();
  ASSERT_EQ(rows.size(), migrations.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(migrations[i].description);
    EXPECT_EQ(rows[i][0], std::to_string(migrations[i].version));
    EXPECT_EQ(rows[i][1], migrations[i].description);
    // Column 2 is success, stored as 1; column 4, installed_on, is left unchecked.
    EXPECT_EQ(rows[i][2], "1");
    EXPECT_EQ(rows[i][3], upper(hex(migrations[i].checksum)));
    // execution_time only has to parse as a number and be non-negative; std::stoll throws on
    // non-numeric text, which fails the test.
    EXPECT_GE(std::stoll(rows[i][5]), 0);
  }

  RawDb raw(file());
  // After the open, the file is in write-ahead-log journal mode.
  EXPECT_EQ(raw.value("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.value("SELECT count(*) FROM projects"), "0");
  EXPECT_EQ(raw.value("SELECT count(*) FROM settings"), "0");
  // Exactly one trigger and the four idx_ indexes exist after all migrations; an extra or renamed
  // one changes these lists.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'trigger'"),
            (std::vector<std::vector<std::string>>{{"projects_stamp_conformed_revision"}}));
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                     "ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"idx_brand_revisions_brand"},
                                                   {"idx_brands_updated"},
                                                   {"idx_projects_brand"},
                                                   {"idx_projects_updated"}}));
}

TEST_F(MigrationTest, SeedBrandsAfterAllMigrations) {
  ASSERT_TRUE(open(file()).has_value());
  RawDb raw(file());

  // Listed newest first, the times compared as text.
  EXPECT_EQ(raw.rows("SELECT id, name, schema_version, fingerprint IS NULL, revision, created_at, "
                     "updated_at FROM brands ORDER BY updated_at DESC, id ASC"),
            (std::vector<std::vector<std::string>>{
                {"zarn-example", "Zarn Example", "zarn-brand/0.1", "1", "1", "2026-05-19T00:00:00Z",
                 "2026-05-19T00:00:00Z"},
                {"starter", "Default", "zarn-brand/0.1", "1", "1", "2026-01-01T00:00:00+00:00",
                 "2026-01-01T00:00:00+00:00"}}));

  // Revision 1 of each brand is its current document, dated at its updated_at.
  EXPECT_EQ(raw.rows("SELECT r.brand_id, r.revision, r.name IS NULL, r.data_json = b.data_json, "
                     "r.created_at = b.updated_at FROM brand_revisions r JOIN brands b ON "
                     "b.id = r.brand_id ORDER BY r.brand_id"),
            (std::vector<std::vector<std::string>>{{"starter", "1", "1", "1", "1"},
                                                   {"zarn-example", "1", "1", "1", "1"}}));

  // Migration 6 renamed the starter in its document and kept its role.
  EXPECT_EQ(
      raw.value("SELECT json_extract(data_json, '$.identity') FROM brands "
                "WHERE id = 'starter'"),
      R"({"name":"Default","tagline":"Edit this brand or create your own.",)"
      R"("story":"Default brand pre-seeded on first launch. Edit or replace with your own.",)"
      R"("archetype":"everyman","$extensions":{"zarn:role":"starter",)"
      R"("description":"Default brand pre-seeded on first launch. Edit or replace with your own."}})");

  // Migration 7 left one author and a new story.
  EXPECT_EQ(raw.value("SELECT json_extract(data_json, '$.meta.authors') FROM brands "
                      "WHERE id = 'zarn-example'"),
            R"(["Zarn Design Team"])");
  // Only the first 40 characters of the story are compared. That is enough to tell the rewritten
  // story from the one first written, which the next test shows.
  EXPECT_EQ(raw.value("SELECT substr(json_extract(data_json, '$.identity.story'), 1, 40) "
                      "FROM brands WHERE id = 'zarn-example'"),
            "Zarn began with a simple observation: de");
}

TEST_F(MigrationTest, SeedsAsFirstWrittenBeforeTheirCorrections) {
  // first_migrations(5) stops before migrations 6 and 7, so the seeds appear as first written: the
  // starter is still named Starter, and the example brand lists two authors and its first story.
  ASSERT_TRUE(open_with(file(), first_migrations(5)).has_value());
  RawDb raw(file());
  EXPECT_EQ(
      raw.rows("SELECT id, name, json_extract(data_json, '$.identity.name') FROM brands "
               "ORDER BY id"),
      (std::vector<std::vector<std::string>>{{"starter", "Starter", "Starter"},
                                             {"zarn-example", "Zarn Example", "Zarn Example"}}));
  EXPECT_EQ(raw.value("SELECT json_extract(data_json, '$.meta.authors') FROM brands "
                      "WHERE id = 'zarn-example'"),
            R"(["Zarn Design Team","Zarn Brand Studio"])");

  EXPECT_EQ(raw.value("SELECT substr(json_extract(data_json, '$.identity.story'), 1, 40) "
                      "FROM brands WHERE id = 'zarn-example'"),
            "Zarn grew out of a design team that kept");
}

TEST_F(MigrationTest, ExistingStarterRowIsKeptAndStillRenamed) {
  // Three migrations stop just before the one that seeds the starter brand, leaving room to insert
  // a row with the same id by hand.
  ASSERT_TRUE(open_with(file(), first_migrations(3)).has_value());
  {
    RawDb raw(file());
    raw.exec(R"(INSERT INTO brands VALUES ('starter', 'Mine', 'zarn-brand/0.1', 'fp',
                '{"schemaVersion":"zarn-brand/0.1","identity":{"name":"Mine","story":"s"},"x":1}',
                '2025-01-01', '2025-02-02'))");
  }
  // The hand-written row survives the seeding: its fingerprint, dates and unknown key x are kept.
  // Migration 6 still renames it, in the name column and in the document, replaces the story and
  // adds $extensions.description. Unlike the seeded document, it gains no archetype or role.
  ASSERT_TRUE(open(file()).has_value());
  RawDb raw(file());
  EXPECT_EQ(raw.rows("SELECT name, fingerprint, created_at, updated_at, data_json FROM brands "
                     "WHERE id = 'starter'"),
            (std::vector<std::vector<std::string>>{
                {"Default", "fp", "2025-01-01", "2025-02-02",
                 R"({"schemaVersion":"zarn-brand/0.1","identity":{"name":"Default","story":)"
                 R"("Default brand pre-seeded on first launch. Edit or replace with your own.",)"
                 R"("$extensions":{"description":"Default brand pre-seeded on first launch. )"
                 R"(Edit or replace with your own."}},"x":1})"}}));
}

// Reopening a fully migrated file must leave every bookkeeping row, installed_on and
// execution_time included, and every brand row unchanged, so no migration runs twice.
TEST_F(MigrationTest, ReopeningAppliesNothing) {
  ASSERT_TRUE(open(file()).has_value());
  const auto before = bookkeeping();
  // This raw connection stays open across the second open, which must still succeed.
  RawDb raw(file());
  const auto brands_before = raw.rows("SELECT * FROM brands ORDER BY id");

  auto again = open(file());
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(bookkeeping(), before);
  EXPECT_EQ(raw.rows("SELECT * FROM brands ORDER BY id"), brands_before);
}

TEST_F(MigrationTest, PathWrittenAsAFileUriIsReadAsOne) {
  // The path is given with a file: prefix. The bookkeeping count read from file() shows that the
  // migrations ran on that same file.
  auto db = testing::run(open_database("file:" + file().string()));
  ASSERT_TRUE(db.has_value()) << db.error().message();
  RawDb raw(file());
  EXPECT_EQ(raw.value("SELECT count(*) FROM _zarn_migrations"), "10");
}

TEST_F(MigrationTest, MissingDirectoryIsConnectErrorAndCreatesNothing) {
  // The parent directory does not exist; the open must fail without creating it.
  const auto missing = dir_.path() / "missing";
  auto db = open(missing / "zarn.sqlite");
  ASSERT_FALSE(db.has_value());
  ASSERT_EQ(db.error().kind(), DbError::Kind::kConnect) << db.error().debug();
  // The last cause is the innermost database text.
  EXPECT_EQ(db.error().causes().back(), "(code: 14) unable to open database file");
  EXPECT_EQ(db.error().message(),
            "failed to connect to SQLite database: error returned from database: (code: 14) "
            "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(MigrationTest, FileThatIsNotADatabaseIsLeftAlone) {
  // 4096 bytes of 'x' make a file that SQLite refuses with code 26.
  const std::string garbage(4096, 'x');
  {
    std::ofstream out(file(), std::ios::binary);
    out << garbage;
  }
  auto db = open(file());
  ASSERT_FALSE(db.has_value());
  ASSERT_EQ(db.error().kind(), DbError::Kind::kConnect) << db.error().debug();
  EXPECT_EQ(db.error().message(),
            "failed to connect to SQLite database: error returned from database: (code: 26) "
            "file is not a database");
  // The refused file is neither truncated nor rewritten: its bytes still match what was written.
  EXPECT_EQ(read_file(file()), garbage);
}

// Each case prepares a file, opens it with every migration and expects a migration error.
struct RefusalCase {
  const char* name;
  // 0 skips that first open, so setup runs on a new, empty file.
  std::size_t applied_first;  // migrations applied before the setup statements
  // SQL run through a raw connection to put the file into the state being refused.
  const char* setup;
  // The full DbError message expected from the following open.
  const char* message;
  const char* remaining_versions;  // bookkeeping versions afterwards, comma-separated
};

// In the first three cases the versions left after the refusal equal those before it, so the
// checks of applied rows run before any pending migration. A checksum longer by one byte counts as
// modified, so the whole stored value is compared. When rows 2 and 3 are marked unsuccessful and
// an unknown row 11 exists, the error names 2: the partly-applied check comes first and reports
// the lowest such version.
constexpr RefusalCase kRefusals[] = {
    {"unknown applied version", 5,
     "INSERT INTO _zarn_migrations (version, description, success, checksum, execution_time) "
     "VALUES (11, 'from the future', TRUE, x'00', 0)",
     "failed to apply migrations: migration 11 was previously applied but is missing in the "
     "resolved migrations",
     "1,2,3,4,5,11"},
    {"checksum with one byte more", 4,
     "UPDATE _zarn_migrations SET checksum = checksum || x'00' WHERE version = 2",
     "failed to apply migrations: migration 2 was previously applied but has been modified",
     "1,2,3,4"},
    {"partly applied, checked before the applied list", 3,
     "UPDATE _zarn_migrations SET success = FALSE WHERE version IN (2, 3); "
     "INSERT INTO _zarn_migrations (version, description, success, checksum, execution_time) "
     "VALUES (11, 'from the future', TRUE, x'00', 0)",
     "failed to apply migrations: migration 2 is partially applied; fix and remove row from "
     "`_zarn_migrations` table",
     "1,2,3,11"},
    // Migration 4 keeps a starter row it did not write; migration 6 then edits its document.
    {"existing starter row that is not JSON", 3,
     "INSERT INTO brands VALUES ('starter', 'Mine', 'zarn-brand/0.1', NULL, 'not json', 't', "
     "'t')",
     "failed to apply migrations: while executing migration 6: error returned from database: "
     "(code: 1) malformed JSON",
     "1,2,3,4,5"},
    {"failing migration SQL", 0, "CREATE TABLE brands (id TEXT)",
     "failed to apply migrations: while executing migration 2: error returned from database: "
     "(code: 1) table brands already exists",
     "1"},
};

// Each case uses its own temporary directory, so no case's file affects another. In the last two
// cases, the remaining versions show that the migrations before the failing one were applied and
// recorded, while the failing one left no row. Versions 1 to 5 remain when migration 6 stops on
// malformed JSON, and only 1 when migration 2 meets an existing brands table.
TEST_F(MigrationTest, RefusedFiles) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "zarn.sqlite";
    if (c.applied_first > 0) {
      ASSERT_TRUE(open_with(path, first_migrations(c.applied_first)).has_value());
    }
    {
      RawDb raw(path);
      raw.exec(c.setup);
    }
    auto db = open(path);
    ASSERT_FALSE(db.has_value());
    // The kind must be kMigrate, so the failure came from migrating, not from connecting; the
    // debug text is printed if it is not.
    ASSERT_EQ(db.error().kind(), DbError::Kind::kMigrate) << db.error().debug();
    EXPECT_EQ(db.error().message(), c.message);
    RawDb raw(path);
    // The subquery orders the versions so group_concat joins them in ascending order with commas,
    // matching remaining_versions.
    EXPECT_EQ(raw.value("SELECT group_concat(version) FROM "
                        "(SELECT version FROM _zarn_migrations ORDER BY version)"),
              c.remaining_versions);
  }
}

TEST_F(MigrationTest, ModifiedChecksumStopsAfterApplyingTheMissingVersion) {
  ASSERT_TRUE(open_with(file(), first_migrations(4)).has_value());
  {
    RawDb raw(file());
    // Version 3 loses its bookkeeping row and the projects table, while version 4's checksum no
    // longer matches.
    raw.exec(
        "UPDATE _zarn_migrations SET checksum = x'00' WHERE version = 4; "
        "DELETE FROM _zarn_migrations WHERE version = 3; DROP TABLE projects");
  }
  // The open fails, yet migration 3 has been run and recorded again and projects exists once more,
  // with no version above 4 applied. So the missing version 3 is applied before version 4's
  // checksum refusal stops the run, and nothing after 4 follows.
  ASSERT_FALSE(open(file()).has_value());
  RawDb raw(file());
  EXPECT_EQ(raw.value("SELECT success FROM _zarn_migrations WHERE version = 3"), "1");
  EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'projects'"), "1");
  EXPECT_EQ(raw.value("SELECT count(*) FROM _zarn_migrations WHERE version > 4"), "0");
}

TEST_F(MigrationTest, FailedMigrationChainAndRollback) {
  {
    RawDb raw(file());
    // A brands table made before any migration makes migration 2 fail when it creates that table.
    raw.exec("CREATE TABLE brands (id TEXT)");
  }
  auto db = open(file());
  ASSERT_FALSE(db.has_value());
  // The causes run three levels deep, from the migration error down to the database text.
  EXPECT_EQ(db.error().causes(),
            (std::vector<std::string>{
                "while executing migration 2: error returned from database: (code: 1) table "
                "brands already exists",
                "error returned from database: (code: 1) table brands already exists",
                "(code: 1) table brands already exists"}));

  // A migration that fails half-way leaves nothing of itself behind.
  TempDir dir;
  const auto path = dir.path() / "zarn.sqlite";
  {
    RawDb raw(path);
    // The index name is one that migration 2 also creates, here placed on another table, so
    // migration 2 fails part-way. The checks below show brands gone, settings from migration 1
    // kept, and only version 1 recorded.
    raw.exec("CREATE TABLE other (x TEXT); CREATE INDEX idx_brands_updated ON other(x)");
  }
  auto half = open(path);
  ASSERT_FALSE(half.has_value());
  EXPECT_EQ(half.error().message(),
            "failed to apply migrations: while executing migration 2: error returned from "
            "database: (code: 1) index idx_brands_updated already exists");
  RawDb raw(path);
  EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'brands'"), "0");
  EXPECT_EQ(raw.value("SELECT count(*) FROM sqlite_master WHERE name = 'settings'"), "1");
  EXPECT_EQ(raw.value("SELECT group_concat(version) FROM _zarn_migrations"), "1");
}

// Runs statements as the desktop application writes, on a connection with the program's
// settings: foreign keys on.
std::expected<void, DbError> execute(const std::filesystem::path& file, const std::string& sql) {
  // Uses default ConnectionSettings and a null third argument. A failure to open and a failing
  // statement both come back as DbError::query, which gives the "database query failed" prefix
  // checked below.
  auto conn = Connection::open(file.string(), ConnectionSettings{}, nullptr);
  if (!conn) return std::unexpected(DbError::query(conn.error()));
  // execute_batch takes the whole semicolon-separated string, so several inserts and updates go
  // through one call.
  if (auto done = (*conn)->execute_batch(sql); !done) {
    return std::unexpected(DbError::query(done.error()));
  }
  return {};
}

// The column list is left without its closing parenthesis, so a caller can append ",
// conformed_revision" before closing it, as the p3 insert does.
constexpr const char* kInsertProject =
    "INSERT INTO projects (id, brand_id, name, kind, framework, directory, data_json, "
    "created_at, updated_at";

TEST_F(MigrationTest, TriggerStampsTheBrandRevision) {
  auto db = open(file());
  ASSERT_TRUE(db.has_value());
  // Worked through: p1 is inserted while starter is at revision 1 and gets 1. After the brand
  // moves to revision 3, p2 gets 3. p3 gives revision 2 itself and keeps it, so the trigger does
  // not overwrite a value the insert supplies.
  const std::string sql =
      std::string(kInsertProject) +
      ") VALUES ('p1', 'starter', 'P1', 'ui', 'react', '/p1', '{}', 't', 't');"
      "UPDATE brands SET revision = 3 WHERE id = 'starter';" +
      kInsertProject + ") VALUES ('p2', 'starter', 'P2', 'ui', 'react', '/p2', '{}', 't', 't');" +
      kInsertProject +
      ", conformed_revision) VALUES ('p3', 'starter', 'P3', 'ui', 'react', '/p3', '{}', 't', "
      "'t', 2);";
  auto done = execute(file(), sql);
  ASSERT_TRUE(done.has_value()) << done.error().message();
  RawDb raw(file());
  EXPECT_EQ(raw.rows("SELECT id, conformed_revision FROM projects ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"p1", "1"}, {"p2", "3"}, {"p3", "2"}}));

  // Updates never fire it.
  ASSERT_TRUE(
      execute(file(), "UPDATE projects SET conformed_revision = NULL WHERE id = 'p1'").has_value());
  // raw.value shows SQL NULL as the text NULL. The column stays empty because this update does not
  // fire the trigger.
  EXPECT_EQ(raw.value("SELECT conformed_revision FROM projects WHERE id = 'p1'"), "NULL");
}

TEST_F(MigrationTest, DeletingABrandDeletesItsProjectsAndRevisions) {
  auto db = open(file());
  ASSERT_TRUE(db.has_value());
  // Relies on foreign keys being on, which execute's connection provides.
  const std::string sql =
      std::string(kInsertProject) +
      ") VALUES ('p1', 'starter', 'P1', 'ui', 'react', '/p1', '{}', 't', 't');" + kInsertProject +
      ") VALUES ('p2', 'zarn-example', 'P2', 'deck', 'react', '/p2', '{}', 't', 't');"
      "DELETE FROM brands WHERE id = 'starter';";
  auto done = execute(file(), sql);
  ASSERT_TRUE(done.has_value()) << done.error().message();
  RawDb raw(file());
  // Deleting starter removed p1 and starter's revision rows, leaving only those of zarn-example.
  EXPECT_EQ(raw.value("SELECT group_concat(id) FROM projects"), "p2");
  EXPECT_EQ(raw.value("SELECT group_concat(brand_id) FROM brand_revisions"), "zarn-example");

  // A project of an unknown brand is refused.
  auto refused =
      execute(file(), std::string(kInsertProject) +
                          ") VALUES ('p3', 'nobody', 'P3', 'ui', 'react', '/p3', '{}', 't', 't')");
  ASSERT_FALSE(refused.has_value());
  // The brand id nobody does not exist, so the foreign key check refuses the insert, and execute
  // wraps the error as a query failure.
  EXPECT_EQ(refused.error().message(),
            "database query failed: error returned from database: (code: 787) FOREIGN KEY "
            "constraint failed");
}

TEST_F(MigrationTest, LaterMigrationsRewriteExistingProjects) {
  // Eight migrations stop before the last two, which rewrite project documents.
  ASSERT_TRUE(open_with(file(), first_migrations(8)).has_value());
  {
    RawDb raw(file());
    raw.exec(std::string(kInsertProject) +
             ") VALUES "
             "('b', 'starter', 'B', 'brochure', 'react', '/b', "
             "'{\"schemaVersion\":\"zarn-project/0.2\",\"kind\":\"brochure\",\"name\":\"B\"}', "
             "'t', '2026-02-01'),"
             "('d', 'starter', 'D', 'deck', 'react', '/d', "
             "'{\"schemaVersion\":\"zarn-project/0.2\",\"kind\":\"deck\"}', 't', '2026-03-01'),"
             "('u', 'zarn-example', 'U', 'ui', 'react', '/u', '{\"kind\":\"ui\"}', 't', "
             "'2026-04-01')");
  }
  ASSERT_TRUE(open(file()).has_value());
  RawDb raw(file());
  // After migrations 9 and 10, every document has schemaVersion 0.3. The brochure gains a 210 by
  // 297 mm geometry while the deck gets none. The document that had no schemaVersion gets the key
  // added at its end. updated_at is unchanged, and conformed_revision is 1.
  EXPECT_EQ(
      raw.rows("SELECT id, data_json, updated_at, conformed_revision FROM projects ORDER BY id"),
      (std::vector<std::vector<std::string>>{
          {"b",
           R"({"schemaVersion":"zarn-project/0.3","kind":"brochure","name":"B",)"
           R"("geometry":{"width":210,"height":297,"unit":"mm"}})",
           "2026-02-01", "1"},
          {"d", R"({"schemaVersion":"zarn-project/0.3","kind":"deck"})", "2026-03-01", "1"},
          {"u", R"({"kind":"ui","schemaVersion":"zarn-project/0.3"})", "2026-04-01", "1"}}));
}

TEST_F(MigrationTest, MigrationTenRestampsProjectsInsertedAfterNine) {
  // Nine migrations are applied, then a brochure is inserted with an older schemaVersion and a
  // partial geometry.
  ASSERT_TRUE(open_with(file(), first_migrations(9)).has_value());
  {
    RawDb raw(file());
    raw.exec(std::string(kInsertProject) +
             ") VALUES ('b', 'starter', 'B', 'brochure', 'react', '/b', "
             "'{\"schemaVersion\":\"zarn-project/0.2\",\"geometry\":{\"width\":1}}', 't', 'x')");
  }
  ASSERT_TRUE(open(file()).has_value());
  RawDb raw(file());
  // Migration 10 replaces the geometry as a whole: width 1 becomes 210, and height and unit are
  // added. It also sets schemaVersion 0.3, and conformed_revision reads 1.
  EXPECT_EQ(raw.rows("SELECT data_json, conformed_revision FROM projects"),
            (std::vector<std::vector<std::string>>{
                {R"({"schemaVersion":"zarn-project/0.3",)"
                 R"("geometry":{"width":210,"height":297,"unit":"mm"}})",
                 "1"}}));
}

}  // namespace
}  // namespace zarn::db
