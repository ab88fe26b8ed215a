/*
 * Checks the text that database errors give: for each way of building a DbError, the table in
 * cases() fixes its one-line message, the list of cause messages and the debug rendering, and one
 * test compares all three. A cause list holds the messages of the nested inner errors, outermost
 * first, without the error's own message, so an error with no inner error has an empty list.
 * Further tests check migration error texts alone, the indented debug form, and the escaping of
 * quotes and control characters in debug text.
 */
#include "zarn/db/db_error.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "migrate_error.hpp"
#include "sql_error.hpp"

namespace zarn::db {
namespace {

// One row of the table: a label for the failure trace, the error under test, and the three texts
// it must produce exactly.
struct Case {
  const char* name;
  DbError error;
  std::string message;
  std::vector<std::string> causes;
  std::string debug;
};

std::vector<Case> cases() {
  // Built once and shared by the plain query case and the case where a migration error wraps it,
  // so both expect the same inner text.
  const SqlError no_table = SqlError::database(1, "no such table: brands");
  return {
      {"connect",
       DbError::connect(SqlError::database(14, "unable to open database file")),
       "failed to connect to SQLite database: error returned from database: (code: 14) unable "
       "to open database file",
       {"error returned from database: (code: 14) unable to open database file",
        "(code: 14) unable to open database file"},
       R"(Connect(Database(DatabaseError { code: 14, message: "unable to open database file" })))"},
      {"migrate",
       DbError::migrate(MigrateError::dirty(3)),
       "failed to apply migrations: migration 3 is partially applied; fix and remove row from "
       "`_zarn_migrations` table",
       {"migration 3 is partially applied; fix and remove row from `_zarn_migrations` table"},
       "Migrate(Dirty(3))"},
      {"migrate execute",
       DbError::migrate(MigrateError::execute(SqlError::pool_timed_out())),
       "failed to apply migrations: while executing migrations: pool timed out while waiting for "
       "an open connection",
       {"while executing migrations: pool timed out while waiting for an open connection",
        "pool timed out while waiting for an open connection"},
       "Migrate(Execute(PoolTimedOut))"},
      {"query",
       DbError::query(no_table),
       "database query failed: error returned from database: (code: 1) no such table: brands",
       {"error returned from database: (code: 1) no such table: brands",
        "(code: 1) no such table: brands"},
       R"(Query(Database(DatabaseError { code: 1, message: "no such table: brands" })))"},
      {"query without message",
       DbError::query(SqlError::database(5, "")),
       "database query failed: error returned from database: (code: 5) <error message "
       "unavailable>",
       {"error returned from database: (code: 5) <error message unavailable>",
        "(code: 5) <error message unavailable>"},
       R"(Query(Database(DatabaseError { code: 5, message: "" })))"},
      {"no rows",
       DbError::query(SqlError::row_not_found()),
       "database query failed: no rows returned by a query that expected to return at least one "
       "row",
       {"no rows returned by a query that expected to return at least one row"},
       "Query(RowNotFound)"},
      {"column decode",
       DbError::query(SqlError::column_decode(0, "unexpected null")),
       "database query failed: error occurred while decoding column 0: unexpected null",
       {"error occurred while decoding column 0: unexpected null", "unexpected null"},
       R"(Query(ColumnDecode { index: "0", source: "unexpected null" }))"},
      {"closed pool",
       DbError::query(SqlError::pool_closed()),
       "database query failed: attempted to acquire a connection on a closed pool",
       {"attempted to acquire a connection on a closed pool"},
       "Query(PoolClosed)"},
      {"crashed worker",
       DbError::query(SqlError::worker_crashed()),
       "database query failed: attempted to communicate with a crashed background worker",
       {"attempted to communicate with a crashed background worker"},
       "Query(WorkerCrashed)"},
      {"io",
       DbError::query(SqlError::io("broken pipe")),
       "database query failed: error communicating with database: broken pipe",
       {"error communicating with database: broken pipe", "broken pipe"},
       R"(Query(Io("broken pipe")))"},
      {"configuration",
       DbError::connect(SqlError::configuration("bad path")),
       "failed to connect to SQLite database: error with configuration: bad path",
       {"error with configuration: bad path", "bad path"},
       R"(Connect(Configuration("bad path")))"},
      {"decode",
       DbError::query(SqlError::decode("bad value")),
       "database query failed: error occurred while decoding: bad value",
       {"error occurred while decoding: bad value", "bad value"},
       R"(Query(Decode("bad value")))"},
      {"sql layer carrying a migration error",
       DbError::query(SqlError::migrate(MigrateError::execute_migration(no_table, 2))),
       "database query failed: while executing migration 2: error returned from database: "
       "(code: 1) no such table: brands",
       // The migration error is the SQL error's source as well as its text.
       {"while executing migration 2: error returned from database: (code: 1) no such table: "
        "brands",
        "while executing migration 2: error returned from database: (code: 1) no such table: "
        "brands",
        "error returned from database: (code: 1) no such table: brands",
        "(code: 1) no such table: brands"},
       R"(Query(Migrate(ExecuteMigration(Database(DatabaseError { code: 1, message: "no such table: brands" }), 2))))"},
      {"not found",
       DbError::not_found("brand acme"),
       "not found: brand acme",
       {},
       R"(NotFound("brand acme"))"},
      {"not found revision",
       DbError::not_found("brand acme revision 3"),
       "not found: brand acme revision 3",
       {},
       R"(NotFound("brand acme revision 3"))"},
      {"invalid input",
       DbError::invalid_input("brand a: document has no schemaVersion"),
       "invalid input: brand a: document has no schemaVersion",
       {},
       R"(InvalidInput("brand a: document has no schemaVersion"))"},
      {"deserialize",
       DbError::deserialize(json::Error{"expected value", 1, 1, ""}),
       "failed to deserialize value from JSON: expected value at line 1 column 1",
       {"expected value at line 1 column 1"},
       R"(Deserialize(Error { message: "expected value", line: 1, column: 1 }))"},
      {"deserialize without position",
       DbError::deserialize(json::Error{
           "unknown variant `Deck`, expected one of `ui`, `deck`, `brochure`, `video`, `social`", 0,
           0, ""}),
       "failed to deserialize value from JSON: unknown variant `Deck`, expected one of `ui`, "
       "`deck`, `brochure`, `video`, `social`",
       {"unknown variant `Deck`, expected one of `ui`, `deck`, `brochure`, `video`, `social`"},
       "Deserialize(Error { message: \"unknown variant `Deck`, expected one of `ui`, `deck`, "
       "`brochure`, `video`, `social`\", line: 0, column: 0 })"},
  };
}

// Runs every case. SCOPED_TRACE adds the case name to any failure, and EXPECT rather than ASSERT
// lets all three texts and all later cases be checked even after one mismatch.
TEST(DbErrorTest, MessagesCausesAndDebugText) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.causes(), c.causes);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

// A MigrateError's own message carries no prefix; only DbError::migrate adds the "failed to apply
// migrations" lead-in seen in the table above.
TEST(DbErrorTest, MigrateErrorTexts) {
  const SqlError exists = SqlError::database(1, "table brands already exists");
  const struct {
    MigrateError error;
    const char* message;
  } kCases[] = {
      {MigrateError::execute(exists),
       "while executing migrations: error returned from database: (code: 1) table brands "
       "already exists"},
      {MigrateError::execute_migration(exists, 2),
       "while executing migration 2: error returned from database: (code: 1) table brands "
       "already exists"},
      {MigrateError::version_missing(11),
       "migration 11 was previously applied but is missing in the resolved migrations"},
      {MigrateError::version_mismatch(4),
       "migration 4 was previously applied but has been modified"},
      {MigrateError::dirty(7),
       "migration 7 is partially applied; fix and remove row from `_zarn_migrations` table"},
  };
  // Each message is compared in full, so any change of wording fails here.
  for (const auto& c : kCases) EXPECT_EQ(c.error.message(), c.message);
}

// The pretty form puts the payload on its own line, indented four spaces, with a trailing comma.
// The plain form stays on one line and writes the embedded quotes and newline as backslash
// sequences.
TEST(DbErrorTest, PrettyDebugPutsThePayloadOnItsOwnLine) {
  EXPECT_EQ(DbError::not_found("brand acme").debug_pretty(), "NotFound(\n    \"brand acme\",\n)");
  EXPECT_EQ(DbError::not_found("say \"hi\"\n").debug(), R"(NotFound("say \"hi\"\n"))");
}

// Debug texts escape every control character, C1 ones (U+0080..U+009F) included, as log fields
// and version texts do: a CSI (U+009B) printed raw would start a terminal escape sequence.
TEST(DbErrorTest, DebugEscapesC1Controls) {
  EXPECT_EQ(DbError::not_found("brand \xc2\x9b"
                               "2J\xc2\x85")
                .debug(),
            R"(NotFound("brand \u{9b}2J\u{85}"))");
  // SqlError's own debug text escapes the same way, here for U+0080 inside the database message.
  EXPECT_EQ(SqlError::database(1, "no such table: t\xc2\x80").debug(),
            R"(Database(DatabaseError { code: 1, message: "no such table: t\u{80}" }))");
}

}  // namespace
}  // namespace zarn::db
