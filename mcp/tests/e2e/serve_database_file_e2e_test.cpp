// `serve --stdio` end to end on files put in place of the database while it runs: the server
// only reads them. A rollback-journal file keeps its bytes and is read under another program's
// write lock; an empty file or one that is not a database is an error and stays as it is; a copy
// renamed over a file whose log still holds another program's writes is never written from that
// log.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "process_runner.hpp"
#include "serve_session.hpp"
#include "zarn/testing/file_state.hpp"

namespace zarn::mcp::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using zarn::testing::FileState;
using zarn::testing::state_of;

std::filesystem::path log_of(const std::filesystem::path& db_file) {
  return db_file.string() + "-wal";
}

// A connection held open by the test process, as the desktop application holds one.
class HeldConnection {
 public:
  explicit HeldConnection(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;
  ~HeldConnection() { close(); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err != nullptr ? err : "") << "\n"
        << sql;
    sqlite3_free(err);
  }
  void close() {
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Renames over the served file a copy of it in rollback-journal mode, without the brand
// zarn-example, and returns what the copy holds. The old file's log is emptied into it first, as
// the desktop application does before it swaps files; without `keep_log` the log and its index
// are then removed, so that the copy is used in rollback-journal mode, with its locks.
FileState put_rollback_copy(ServeSession& s, bool keep_log) {
  const auto copy = s.dir() / "copy.sqlite";
  s.exec_sql("VACUUM INTO '" + copy.string() + "'");
  exec_sql(copy, "PRAGMA journal_mode = DELETE; DELETE FROM brands WHERE id = 'zarn-example'");
  EXPECT_EQ(query_sql(copy, "PRAGMA journal_mode"), (Rows{{"delete"}}));
  const FileState put = state_of(copy);
  s.exec_sql("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!keep_log) {
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::remove(s.db_file().string() + suffix);
    }
  }
  std::filesystem::rename(copy, s.db_file());
  return put;
}

const std::vector<std::string> kSeeds = {"zarn-example", "starter"};

TEST(ServeDatabaseFileE2eTest, ARollbackJournalFilePutInPlaceKeepsItsBytes) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(listed_brands(s), kSeeds);

  const FileState put = put_rollback_copy(s, true);
  wait_for_brands(s, {"starter"});
  EXPECT_EQ(state_of(s.db_file()), put);
  EXPECT_TRUE(s.finish().exited_with(0));
  EXPECT_EQ(state_of(s.db_file()), put);
  EXPECT_EQ(query_sql(s.db_file(), "PRAGMA journal_mode"), (Rows{{"delete"}}));
}

TEST(ServeDatabaseFileE2eTest, ReadsGoOnWhileAnotherProgramHoldsTheWriteLock) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(listed_brands(s), kSeeds);

  const FileState put = put_rollback_copy(s, false);
  HeldConnection desktop(s.db_file());
  desktop.exec("BEGIN IMMEDIATE; DELETE FROM brands");
  // Read as a plain reader reads it: the last committed state, while the write is pending.
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(listed_brands(s), (std::vector<std::string>{"starter"}));
  }
  desktop.exec("ROLLBACK");
  EXPECT_TRUE(s.finish().exited_with(0));
  EXPECT_EQ(state_of(s.db_file()), put);
}

TEST(ServeDatabaseFileE2eTest, AFileThatIsNotADatabaseIsAnErrorAndStaysAsItIs) {
  const struct {
    const char* name;
    std::string bytes;
    const char* error;
  } kCases[] = {
      {"empty", "",
       "database query failed: error returned from database: (code: 1) no such table: brands"},
      {"text", std::string(600, 'x'),
       "database query failed: error returned from database: (code: 26) file is not a database"},
  };
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(listed_brands(s), kSeeds);
  // The log left at the path, emptied into the old file, stays beside each file put there.
  s.exec_sql("PRAGMA wal_checkpoint(TRUNCATE)");
  const FileState log = state_of(log_of(s.db_file()));
  ASSERT_TRUE(log.exists);

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto file = s.dir() / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    const FileState put = state_of(file);
    std::filesystem::rename(file, s.db_file());
    for (int call = 0; call < 2; ++call) {
      const std::optional<ToolReply> reply = tool_reply(s.call_tool("brand_list"));
      ASSERT_TRUE(reply.has_value());
      EXPECT_TRUE(reply->is_error);
      EXPECT_EQ(reply->text, c.error);
    }
    EXPECT_EQ(state_of(s.db_file()), put);
    EXPECT_EQ(state_of(log_of(s.db_file())), log);
  }
  EXPECT_TRUE(s.finish().exited_with(0));
  EXPECT_EQ(state_of(s.db_file()).size, 600u);
}

// The desktop application still has the old file open, with writes in its log, when a copy is
// renamed over it (a backup restored, a sync tool). SQLite reads that log as the copy's; the
// server must never write it into the copy, nor touch the log.
TEST(ServeDatabaseFileE2eTest, ACopyRenamedOverAFileInUseIsNeverWrittenFromItsLog) {
  ServeSession s;
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(listed_brands(s), kSeeds);

  HeldConnection desktop(s.db_file());
  // Pages freed in the old file, so that the compacted copy lays its pages out otherwise; then
  // writes to the old file that stay in its log.
  desktop.exec(
      "PRAGMA wal_autocheckpoint = 0; CREATE TABLE bulk (x BLOB); "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
      "INSERT INTO bulk SELECT randomblob(1000) FROM n; DELETE FROM bulk WHERE rowid % 2 = 0; "
      "PRAGMA wal_checkpoint(TRUNCATE)");
  const auto copy = s.dir() / "copy.sqlite";
  desktop.exec("VACUUM INTO '" + copy.string() + "'");
  desktop.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
      "INSERT INTO bulk SELECT randomblob(1000) FROM n; "
      "UPDATE brands SET name = 'Edited', updated_at = 'later'");
  ASSERT_EQ(query_sql(copy, "PRAGMA integrity_check"), (Rows{{"ok"}}));
  const FileState put = state_of(copy);
  std::filesystem::rename(copy, s.db_file());
  const FileState log = state_of(log_of(s.db_file()));
  ASSERT_GT(log.size, 0u);

  // What the server reads is the copy overlaid with the old file's log: no answer is asked for,
  // only one at all, from a connection to the copy.
  EXPECT_TRUE(tool_reply(s.call_tool("brand_list")).has_value());
  // Its connections close as it ends.
  const ProcessResult result = s.finish();
  EXPECT_TRUE(result.exited_with(0));
  EXPECT_NE(result.err.find("database file was replaced by another file; serving the new one"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(state_of(s.db_file()), put);
  EXPECT_EQ(state_of(log_of(s.db_file())), log);

  // The copy itself, apart from the old file's log, is intact.
  const auto alone = s.dir() / "alone.sqlite";
  std::filesystem::copy_file(s.db_file(), alone);
  EXPECT_EQ(query_sql(alone, "PRAGMA integrity_check"), (Rows{{"ok"}}));
}

}  // namespace
}  // namespace zarn::mcp::test
