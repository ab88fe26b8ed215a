/*
 * Tests the SQLite-backed `Database`. Queries borrow connections from a bounded pool and run them
 * on worker threads, and these tests check the pool's limits, its order of waiters and its
 * retiring of connections. Coroutines are driven to completion by `run`, and pool counters are
 * read through `detail::PoolAccess`. The cases cover decoding errors, the statement cache,
 * read-only access, locking, and a file being replaced or deleted under open connections. They
 * also check that connections never write the file or its log, and what gets logged. Each test
 * works on a fresh file "zarn.sqlite" in its own temporary directory, which the tests expect to
 * hold two brands.
 */
#include "zarn/db/database.hpp"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pool.hpp"
#include "query.hpp"
#include "test_support.hpp"
#include "zarn/testing/file_state.hpp"
#include "zarn/testing/log_capture.hpp"

namespace zarn::db {
namespace {

using zarn::testing::FileState;
using zarn::testing::LogCapture;
using zarn::testing::state_of;

namespace asio = boost::asio;
using testing::RawDb;
using testing::run;
using testing::TempDir;

std::string thread_name() {
  char name[32] = {};
  // The name is truncated to fit the buffer; the zeroed buffer keeps it NUL-terminated even if the
  // call fails.
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

using detail::PoolStats;

// Returns a snapshot only; the counts can change as soon as other coroutines run.
PoolStats stats(const Database& db) { return detail::PoolAccess::pool(db)->stats(); }

asio::awaitable<std::expected<std::int64_t, DbError>> count_brands(Database db) {
  auto read = [](const Statement& st) { return st.column_int64(0); };
  auto count = co_await query_one(db, "SELECT count(*) FROM brands", read);
  if (!count) co_return std::unexpected(count.error());
  // `query_one` yields no value when there is no row, which shows up as -1.
  co_return count->value_or(-1);
}

// A connection from the pool; a failure reads as a query's would.
asio::awaitable<std::expected<detail::ConnectionLease, DbError>> acquire(Database db) {
  auto lease = co_await detail::acquire(detail::PoolAccess::pool(db));
  // Wrapping the pool's error as a query error gives the "database query failed: " prefix that
  // queries report, so both can be compared against one message.
  if (!lease) co_return std::unexpected(DbError::query(lease.error()));
  co_return std::move(*lease);
}

class DatabaseTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_.path() / "zarn.sqlite"; }

  Database open(DatabaseSettings settings = {}) {
    auto db = testing::open(file(), settings);
    EXPECT_TRUE(db.has_value()) << db.error().message();
    return std::move(*db);
  }

  TempDir dir_;
};

// The start-up connection, the only one that may write, is closed once the schema is up to date;
// queries open connections as they need them.
TEST_F(DatabaseTest, OpensOnlyTheConnectionsItNeeds) {
  Database db = open();
  PoolStats now = stats(db);
  // After `open`, no connection is left in the pool; the first query opens one and leaves it idle
  // for reuse.
  EXPECT_EQ(now.size, 0u);
  EXPECT_EQ(now.waiters, 0u);
  EXPECT_EQ(run(count_brands(db)), 2);
  now = stats(db);
  EXPECT_EQ(now.size, 1u);
  EXPECT_EQ(now.idle, 1u);
}

asio::awaitable<std::expected<std::string, DbError>> worker_name(Database db) {
  co_return co_await with_connection(db, [](Connection&) { return thread_name(); });
}

TEST_F(DatabaseTest, QueriesRunOnTheConnectionsWorkerThread) {
  Database db = open();
  auto name = run(worker_name(db));
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(name->starts_with("sqlite-worker-")) << *name;
  // The coroutine runs on the calling thread, so the query must have been handed to a different,
  // named worker.
  EXPECT_NE(*name, thread_name());
}

struct Row {
  std::string text;
  std::int64_t number;
  std::vector<std::uint8_t> blob;
};

asio::awaitable<std::expected<Row, DbError>> round_trip(Database db) {
  co_return co_await with_connection(db, [](Connection& c) -> std::expected<Row, SqlError> {
    const std::vector<std::uint8_t> bytes = {0, 1, 255};
    // The parameters are bound, never spliced into the SQL, so the quote and the DROP in the text
    // come back as plain data. The negative integer and the blob with bytes 0 and 255 must also
    // survive unchanged.
    auto st = c.query("SELECT ?1, ?2, ?3", "caf\xc3\xa9 '; DROP TABLE brands; --",
                      std::int64_t{-9007199254740993}, std::span<const std::uint8_t>(bytes));
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    Row out;
    out.text = st->column_text(0).value();
    out.number = st->column_int64(1).value();
    out.blob = st->column_blob(2).value();
    return out;
  });
}

TEST_F(DatabaseTest, BoundParametersRoundTrip) {
  Database db = open();
  auto row = run(round_trip(db));
  ASSERT_TRUE(row.has_value()) << row.error().message();
  EXPECT_EQ(row->text, "caf\xc3\xa9 '; DROP TABLE brands; --");
  EXPECT_EQ(row->number, -9007199254740993);
  EXPECT_EQ(row->blob, (std::vector<std::uint8_t>{0, 1, 255}));
}

enum class Read { kText, kInt64, kBlob };

asio::awaitable<std::expected<void, DbError>> read_column(Database db, std::string sql, Read read) {
  auto query = [sql, read](Connection& c) -> std::expected<void, SqlError> {
    auto st = c.prepare(sql);
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    // Only the decode result matters; the value is dropped, so each case checks just whether
    // column 0 can be read as the requested type.
    switch (read) {
      case Read::kText:
        if (auto v = st->column_text(0); !v) return std::unexpected(v.error());
        break;
      case Read::kInt64:
        if (auto v = st->column_int64(0); !v) return std::unexpected(v.error());
        break;
      case Read::kBlob:
        if (auto v = st->column_blob(0); !v) return std::unexpected(v.error());
        break;
    }
    return {};
  };
  co_return co_await with_connection(db, std::move(query));
}

TEST_F(DatabaseTest, StatementAndDecodeErrors) {
  const struct {
    const char* sql;
    Read read;
    const char* message;  // empty: success
  } kCases[] = {
      {"SELECT 'text'", Read::kText, ""},
      {"SELECT 42", Read::kInt64, ""},
      {"SELECT x'00ff'", Read::kBlob, ""},
      {"SELECT 'as bytes'", Read::kBlob, ""},
      {"SELECT NULL", Read::kText,
       "database query failed: error occurred while decoding column 0: unexpected null"},
      {"SELECT 1", Read::kText,
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected TEXT, found INTEGER"},
      {"SELECT x'ff'", Read::kText,
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected TEXT, found BLOB"},
      {"SELECT CAST(x'ff' AS TEXT)", Read::kText,
       "database query failed: error occurred while decoding column 0: invalid UTF-8 in TEXT "
       "value"},
      {"SELECT 'seven'", Read::kInt64,
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected INTEGER, found TEXT"},
      {"SELECT 1.5", Read::kInt64,
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected INTEGER, found REAL"},
      {"SELECT NULL", Read::kInt64,
       "database query failed: error occurred while decoding column 0: unexpected null"},
      {"SELECT 1", Read::kBlob,
       "database query failed: error occurred while decoding column 0: mismatched types; "
       "expected BLOB, found INTEGER"},
      {"SELECT revision FROM nowhere", Read::kInt64,
       "database query failed: error returned from database: (code: 1) no such table: nowhere"},
      {"SELECT 1; SELECT 2", Read::kInt64,
       "database query failed: error with configuration: a prepared statement holds exactly one "
       "SQL statement: SELECT 1; SELECT 2"},
      {"SELECT abs(-9223372036854775808)", Read::kInt64,
       "database query failed: error returned from database: (code: 1) integer overflow"},
  };
  Database db = open();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    auto r = run(read_column(db, c.sql, c.read));
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

asio::awaitable<std::expected<std::vector<bool>, DbError>> exercise_cache(Database db) {
  co_return co_await with_connection(
      db, [](Connection& c) -> std::expected<std::vector<bool>, SqlError> {
        // Trace with capacity 2: {1}, {1,2}, a hit on 1 makes it the most recent, then 3 evicts 2,
        // leaving {1,3}.
        for (const char* sql : {"SELECT 1", "SELECT 2", "SELECT 1", "SELECT 3"}) {
          auto st = c.prepare(sql);
          if (!st) return std::unexpected(st.error());
          if (auto r = st->execute(); !r) return std::unexpected(r.error());
        }
        // Capacity 2: "SELECT 2" was the least recently used when "SELECT 3" came back.
        return std::vector<bool>{c.cached("SELECT 1"), c.cached("SELECT 2"), c.cached("SELECT 3"),
                                 c.cached_statements() == 2};
      });
}

TEST_F(DatabaseTest, StatementCacheDropsTheLeastRecentlyUsed) {
  DatabaseSettings settings;
  settings.connection.statement_cache_capacity = 2;
  Database db = open(settings);
  auto r = run(exercise_cache(db));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<bool>{true, false, true, true}));
}

asio::awaitable<std::expected<void, DbError>> write_setting(Database db) {
  co_return co_await with_connection(db, [](Connection& c) {
    return c.execute_batch("INSERT INTO settings VALUES ('k', 'v', 1)");
  });
}

// Whatever mode a path written as a URI asks for.
TEST_F(DatabaseTest, QueriesCannotWrite) {
  const std::string path = file().string();
  // A plain path and URIs asking for "rwc", "rw" and carrying a fragment; each must still give
  // read-only connections.
  for (const std::string& name :
       {path, "file:" + path, "file:" + path + "?mode=rwc", "file:" + path + "?mode=rw#end"}) {
    SCOPED_TRACE(name);
    auto db = testing::run(open_database(name, DatabaseSettings{}));
    ASSERT_TRUE(db.has_value()) << db.error().message();
    auto r = run(write_setting(*db));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "database query failed: error returned from database: (code: 8) attempt to write a "
              "readonly database");
  }
}

TEST_F(DatabaseTest, LockedDatabaseIsReportedAfterTheBusyTimeout) {
  DatabaseSettings settings;
  // A short busy timeout makes the locked query fail after about 20 ms instead of waiting long.
  settings.connection.busy_timeout = std::chrono::milliseconds(20);
  Database db = open(settings);
  {
    // Another program holds the file exclusively: not even a reader gets in.
    RawDb other(file());
    // An exclusive lock in exclusive locking mode shuts out readers too.
    other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
    auto r = run(count_brands(db));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "database query failed: error returned from database: (code: 5) database is locked");
  }
  // The other connection closed at the end of the scope; the earlier failure leaves the pool
  // usable.
  EXPECT_EQ(run(count_brands(db)), 2);
}

// A file in rollback-journal mode, as the desktop application may put one in place, is read
// while another program holds its write lock, and is left in its mode.
TEST_F(DatabaseTest, ARollbackJournalFileIsReadUnderAWriteLockAndKeepsItsMode) {
  // Held in an optional so that `reset` can close every connection before the mode is checked.
  std::optional<Database> db = open();
  RawDb(file()).exec("PRAGMA journal_mode = DELETE");
  {
    RawDb other(file());
    // BEGIN IMMEDIATE takes the write lock while readers may still read; the delete is not
    // committed, so the count stays 2.
    other.exec("BEGIN IMMEDIATE; DELETE FROM brands");
    EXPECT_EQ(run(count_brands(*db)), 2);
    other.exec("ROLLBACK");
  }
  db.reset();
  RawDb raw(file());
  // The pool's connections did not switch the file back to WAL.
  EXPECT_EQ(raw.value("PRAGMA journal_mode"), "delete");
}

// Holds one connection while a second acquire times out.
asio::awaitable<std::vector<std::string>> exhaust(Database db) {
  std::vector<std::string> out;
  // Held until the coroutine returns, so the pool's single connection stays taken for both calls
  // below.
  auto held = co_await acquire(db);
  if (!held) co_return std::vector<std::string>{"first acquire: " + held.error().message()};
  auto second = co_await acquire(db);
  out.push_back(second ? "acquired" : second.error().message());
  auto query = co_await with_connection(db, [](Connection&) { return 1; });
  out.push_back(query ? "queried" : query.error().message());
  co_return out;
}

TEST_F(DatabaseTest, ExhaustedPoolTimesOut) {
  DatabaseSettings settings;
  settings.pool.max_connections = 1;
  settings.pool.acquire_timeout = std::chrono::milliseconds(20);
  Database db = open(settings);
  EXPECT_EQ(run(exhaust(db)),
            (std::vector<std::string>{
                "database query failed: pool timed out while waiting for an open connection",
                "database query failed: pool timed out while waiting for an open connection"}));
  // Timed-out waiters are removed from the queue, and the connection held in `exhaust` was given
  // back.
  EXPECT_EQ(stats(db).waiters, 0u);
  EXPECT_TRUE(run(worker_name(db)).has_value());
}

asio::awaitable<void> take_in_turn(Database db, int id, std::vector<int>* order) {
  auto lease = co_await acquire(db);
  EXPECT_TRUE(lease.has_value());
  order->push_back(id);
  // Give the other waiters a chance to jump the queue while this one holds the connection.
  auto ex = co_await asio::this_coro::executor;
  // Yielding while the lease is held lets later waiters run; only a first-come first-served queue
  // keeps the recorded order intact.
  co_await asio::post(ex, asio::use_awaitable);
}

asio::awaitable<void> queue_behind_a_held_connection(Database db, std::vector<int>* order) {
  auto ex = co_await asio::this_coro::executor;
  std::optional<detail::ConnectionLease> held;
  {
    auto lease = co_await acquire(db);
    EXPECT_TRUE(lease.has_value());
    if (!lease) co_return;
    // Moved out of the inner scope so the lease outlives it, until `held.reset()` below.
    held.emplace(std::move(*lease));
  }
  for (int id = 1; id <= 4; ++id) asio::co_spawn(ex, take_in_turn(db, id, order), asio::detached);
  while (stats(db).waiters < 4) co_await asio::post(ex, asio::use_awaitable);
  order->push_back(0);
  held.reset();
  // A late arrival queues behind the earlier waiters.
  asio::co_spawn(ex, take_in_turn(db, 5, order), asio::detached);
}

TEST_F(DatabaseTest, WaitersAreServedInArrivalOrder) {
  DatabaseSettings settings;
  settings.pool.max_connections = 1;
  Database db = open(settings);
  std::vector<int> order;
  run(queue_behind_a_held_connection(db, &order));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

asio::awaitable<void> concurrent_queries(Database db, int n, std::atomic<int>* done,
                                         std::atomic<std::size_t>* most_open) {
  auto count = [db](Connection& c) -> std::expected<int, SqlError> {
    auto st = c.prepare("SELECT count(*) FROM brands");
    if (!st) return std::unexpected(st.error());
    if (auto row = st->step(); !row) return std::unexpected(row.error());
    return static_cast<int>(st->column_int64(0).value());
  };
  auto r = co_await with_connection(db, std::move(count));
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(r.value_or(-1), 2);
  std::size_t size = stats(db).size;
  std::size_t seen = most_open->load();
  // On failure `compare_exchange_weak` reloads `seen`, so the loop ends once `size` is stored or a
  // larger value is already there.
  while (size > seen && !most_open->compare_exchange_weak(seen, size)) {
  }
  if (++*done < n) co_return;
}

asio::awaitable<void> many_queries(Database db, int n, std::atomic<int>* done,
                                   std::atomic<std::size_t>* most_open) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < n; ++i) {
    // The coroutines are only spawned; `run` keeps going until all of them have finished.
    asio::co_spawn(ex, concurrent_queries(db, n, done, most_open), asio::detached);
  }
}

TEST_F(DatabaseTest, ManyConcurrentQueriesShareTheMaximumOfConnections) {
  DatabaseSettings settings;
  settings.pool.max_connections = 3;
  Database db = open(settings);
  std::atomic<int> done{0};
  std::atomic<std::size_t> most_open{0};
  run(many_queries(db, 200, &done, &most_open), 4);
  EXPECT_EQ(done.load(), 200);
  // With 200 queries competing, the pool never grows past its limit of 3.
  EXPECT_LE(most_open.load(), 3u);
  EXPECT_EQ(stats(db).waiters, 0u);
}

TEST_F(DatabaseTest, OldConnectionsAreReplaced) {
  DatabaseSettings settings;
  settings.pool.max_connections = 1;
  // A zero lifetime retires each connection as it is given back.
  settings.pool.max_lifetime = std::chrono::nanoseconds(0);
  Database db = open(settings);
  // Every connection is retired when given back, so each query opens a new one, and the
  // freed place goes to the next waiter.
  std::vector<int> order;
  run(queue_behind_a_held_connection(db, &order));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(run(worker_name(db)).has_value());
  // Every connection was closed on return, so none is left.
  EXPECT_EQ(stats(db).size, 0u);
  EXPECT_EQ(stats(db).idle, 0u);
}

// A path written as a URI that asks to create the file is opened again by every later
// connection, not refused by it.
TEST_F(DatabaseTest, LaterConnectionsOpenAUriThatAsksToCreate) {
  DatabaseSettings settings;
  settings.pool.max_connections = 1;
  settings.pool.max_lifetime = std::chrono::nanoseconds(0);  // each query opens a connection
  auto db = testing::run(open_database("file:" + file().string() + "?mode=rwc", settings));
  ASSERT_TRUE(db.has_value()) << db.error().message();
  for (int i = 0; i < 2; ++i) {
    auto name = run(worker_name(*db));
    EXPECT_TRUE(name.has_value()) << name.error().message();
  }
}

TEST_F(DatabaseTest, ANewConnectionThatCannotOpenFailsItsQueryAndGivesUpItsPlace) {
  DatabaseSettings settings;
  settings.pool.max_connections = 1;
  // A zero lifetime makes each query open a new connection, and so hit the missing file.
  settings.pool.max_lifetime = std::chrono::nanoseconds(0);  // each query opens a connection
  Database db = open(settings);
  // With no file at the path, a new connection refuses to open.
  const auto away = dir_.path() / "away.sqlite";
  std::filesystem::rename(file(), away);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    // With one place in the pool, a failed open that kept its place would make the second attempt
    // time out instead.
    EXPECT_FALSE(run(count_brands(db)).has_value());
    EXPECT_EQ(stats(db).size, 0u);
  }
  std::filesystem::rename(away, file());
  EXPECT_EQ(run(count_brands(db)), 2);
  // The count is served again, and the connection is closed on return because of its zero
  // lifetime.
  EXPECT_EQ(stats(db).size, 0u);
}

void empty_log(const std::filesystem::path& file) {
  // A TRUNCATE checkpoint copies the log into the file and cuts the log to zero length.
  RawDb(file).exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Puts at `file`, renamed over whatever is there, a database whose brands table holds `rows`
// rows. The write-ahead log of the file there is emptied first, as a desktop application does
// before it swaps files: SQLite would read a log left at the path as the new file's.
void put_database(const std::filesystem::path& file, int rows) {
  if (std::filesystem::exists(file)) empty_log(file);
  // Built in the same directory, so the rename replaces the file within one filesystem.
  const auto other = file.parent_path() / "other.sqlite";
  RawDb db(other);
  db.exec("CREATE TABLE brands (id TEXT)");
  for (int i = 0; i < rows; ++i)
    db.exec("INSERT INTO brands VALUES ('b" + std::to_string(i) + "')");
  std::filesystem::rename(other, file);
}

std::size_t lines_with(const LogCapture& capture, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : capture.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

constexpr std::string_view kServingNewFile =
    "database file was replaced by another file; serving the new one";

// A deleted file is refused, by the connections opened before and by new ones, and nothing is
// created at the path; once a file is there again, it is served.
TEST_F(DatabaseTest, DeletedFileIsRefusedUntilAnotherIsPutThere) {
  Database db = open();
  ASSERT_EQ(run(count_brands(db)), 2);
  // The error and the log name the canonical path, so it is resolved once for the comparisons.
  const std::string path = std::filesystem::canonical(file()).string();
  LogCapture capture("sqlite::pool=warn");

  // The file and SQLite's log and shared-memory files are all removed.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file().string() + suffix);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto count = run(count_brands(db));
    ASSERT_FALSE(count.has_value()) << *count;
    EXPECT_EQ(count.error().message(),
              "database query failed: error communicating with database: database file " + path +
                  " was deleted since it was opened");
  }
  EXPECT_TRUE(capture.any_line_has(
      {"WARN", "database file was deleted since it was opened; refusing to serve it",
       "path=" + path}))
      << ::testing::PrintToString(capture.lines());
  // A refused file is not created again by any connection.
  EXPECT_FALSE(std::filesystem::exists(file()));

  put_database(file(), 1);
  EXPECT_EQ(run(count_brands(db)), 1);
  EXPECT_TRUE(capture.any_line_has({"WARN", kServingNewFile, "path=" + path}))
      << ::testing::PrintToString(capture.lines());
}

asio::awaitable<std::int64_t> count_on(detail::ConnectionLease& lease) {
  auto count = co_await lease.run([](Connection& c) -> std::int64_t {
    auto st = c.prepare("SELECT count(*) FROM brands");
    // Any failure, or a missing row, gives -1.
    if (!st || !st->step().value_or(false)) return -1;
    return st->column_int64(0).value_or(-1);
  });
  co_return count.value_or(-1);
}

asio::awaitable<void> replace_under_a_held_connection(Database db, std::filesystem::path file) {
  auto ex = co_await asio::this_coro::executor;
  std::optional<detail::ConnectionLease> held;
  {
    auto lease = co_await acquire(db);
    // Two leases make the pool open two connections. `idle` is given back at the end of the scope
    // and stays in the pool as its idle one.
    auto idle = co_await acquire(db);
    EXPECT_TRUE(lease.has_value() && idle.has_value());
    if (!lease || !idle) co_return;
    held.emplace(std::move(*lease));
    // Used once so that this connection has read the old file.
    EXPECT_EQ(co_await count_on(*idle), 2);
  }
  EXPECT_EQ(stats(db).size, 2u);
  EXPECT_EQ(stats(db).idle, 1u);

  put_database(file, 1);
  std::optional<std::expected<std::int64_t, DbError>> fresh;
  asio::co_spawn(
      ex, [&fresh, db]() -> asio::awaitable<void> { fresh = co_await count_brands(db); },
      asio::detached);
  // One turn of the executor lets the fresh query start and block.
  co_await asio::post(ex, asio::use_awaitable);
  // The new query retired the idle connection to the old file, and its own connection waits
  // for the held one to close; a query under way on the old file still reads it.
  EXPECT_EQ(stats(db).idle, 0u);
  // The held connection still reads the file it opened, which still has two rows.
  EXPECT_EQ(co_await count_on(*held), 2);
  EXPECT_FALSE(fresh.has_value());

  held.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // After the release the fresh query opens a connection to the new file; the deadline keeps a
  // hang from stalling the test.
  while (!fresh && std::chrono::steady_clock::now() < deadline) {
    co_await asio::post(ex, asio::use_awaitable);
  }
  EXPECT_TRUE(fresh.has_value());
  if (fresh) {
    EXPECT_EQ(*fresh, 1);
  }
}

// A file put in place of the served one is served from the next query on: the connections to
// the old file are retired, idle ones at once and one in use once given back, and a connection
// to the new file opens only once they have closed.
TEST_F(DatabaseTest, ReplacedFileIsServedOnceTheConnectionsToTheOldOneClose) {
  DatabaseSettings settings;
  settings.pool.max_connections = 3;
  Database db = open(settings);
  const std::string path = std::filesystem::canonical(file()).string();
  LogCapture capture("sqlite::pool=warn");
  run(replace_under_a_held_connection(db, file()));
  EXPECT_EQ(run(count_brands(db)), 1);
  // Only the connection to the new file remains.
  EXPECT_EQ(stats(db).size, 1u);
  // Once per change of file.
  EXPECT_EQ(lines_with(capture, std::string(kServingNewFile) + " path=" + path), 1u)
      << ::testing::PrintToString(capture.lines());
}

asio::awaitable<void> count_while_replaced(Database db, std::filesystem::path file, int n,
                                           std::atomic<int>* done, std::atomic<int>* failed) {
  auto ex = co_await asio::this_coro::executor;
  auto one = [db, n, done, failed]() -> asio::awaitable<void> {
    auto count = co_await count_brands(db);
    if (!count || (*count != 2 && *count != 1)) {
      ++*failed;
      ADD_FAILURE() << (count ? std::to_string(*count) : count.error().message());
    }
    ++*done;
  };
  for (int i = 0; i < n; ++i) {
    // The file is replaced halfway through the spawning, while earlier queries may still be
    // pending; a query must read one whole file, 2 or 1, and never fail.
    if (i == n / 2) put_database(file, 1);
    asio::co_spawn(ex, one, asio::detached);
  }
}

TEST_F(DatabaseTest, QueriesAcrossAReplacementReadOneFileOrTheOtherWithoutFailing) {
  DatabaseSettings settings;
  settings.pool.max_connections = 3;
  Database db = open(settings);
  // The log is already empty, so the checkpoint that `put_database` runs during the queries finds
  // nothing to copy.
  empty_log(file());  // while nothing reads it
  std::atomic<int> done{0};
  std::atomic<int> failed{0};
  run(count_while_replaced(db, file(), 200, &done, &failed), 4);
  EXPECT_EQ(done.load(), 200);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(run(count_brands(db)), 1);
}

// Leaves writes of another program in the log of `file`, as a program that ends without a
// checkpoint does.
void leave_writes_in_log(const std::filesystem::path& file) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // Closing without a checkpoint leaves the delete in the log instead of copying it into the file.
  sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Removes one of the two brands, so reading the file together with its log gives 1.
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM brands WHERE id = 'zarn-example'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(other);
}

// Neither reading nor closing its connections writes the file or its log, though the log holds
// another program's writes, which a file put at the path may find beside it.
TEST_F(DatabaseTest, ConnectionsLeaveTheFileAndItsLogAsTheyAre) {
  const struct {
    const char* name;
    bool put_empty_file;
    const char* count;  // the count of brands read, or the error
  } kCases[] = {
      {"the file", false, "1"},
      {"an empty file put in its place", true,
       "database query failed: error returned from database: (code: 1) no such table: brands"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto db_file = dir.path() / "zarn.sqlite";
    const auto log = dir.path() / "zarn.sqlite-wal";
    // Held in an optional so that `reset` closes every connection before the states are compared.
    std::optional<Database> db = testing::open(db_file).value();
    leave_writes_in_log(db_file);
    if (c.put_empty_file) {
      std::ofstream(dir.path() / "empty");
      // The renamed empty file leaves the old log beside it. The pool must neither apply the log
      // to it nor change the log.
      std::filesystem::rename(dir.path() / "empty", db_file);
    }
    // The file and its log are captured after the other program's writes and before any query, so
    // every later change would come from the pool.
    const FileState file_before = state_of(db_file);
    const FileState log_before = state_of(log);
    ASSERT_GT(log_before.size, 0u);

    auto count = run(count_brands(*db));
    EXPECT_EQ(count ? std::to_string(*count) : count.error().message(), c.count);
    db.reset();  // closes every connection
    EXPECT_EQ(state_of(db_file), file_before);
    EXPECT_EQ(state_of(log), log_before);
  }
}

TEST_F(DatabaseTest, IdleConnectionsAreClosed) {
  DatabaseSettings settings;
  settings.pool.idle_timeout = std::chrono::milliseconds(1);
  Database db = open(settings);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits until the idle connection has been closed, which should take about 1 ms, with a
  // 30-second deadline.
  EXPECT_TRUE(detail::PoolAccess::pool(db)->wait_until(
      deadline, [](const PoolStats& s) { return s.size == 0; }));
  EXPECT_EQ(stats(db).size, 0u);
  // A query after the idle connection was closed opens a new one.
  EXPECT_TRUE(run(worker_name(db)).has_value());
}

TEST_F(DatabaseTest, SlowStatementsAndAcquiresAreLogged) {
  DatabaseSettings settings;
  // Zero thresholds make every statement and every acquire count as slow.
  settings.connection.slow_statement_threshold = std::chrono::nanoseconds(0);
  settings.pool.slow_acquire_threshold = std::chrono::nanoseconds(0);
  // The capture starts before `open`, so the statements run at start-up are caught too.
  LogCapture capture("sqlite::query=warn,sqlite::pool=warn");
  Database db = open(settings);
  ASSERT_TRUE(run(worker_name(db)).has_value());
  EXPECT_TRUE(capture.any_line_has(
      {"slow statement: execution time exceeded alert threshold",
       "db.statement=\"PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; \""}))
      << ::testing::PrintToString(capture.lines());
  EXPECT_TRUE(
      capture.any_line_has({"acquired connection, but time to acquire exceeded slow threshold",
                            "slow_acquire_threshold_secs=0.0"}))
      << ::testing::PrintToString(capture.lines());
  EXPECT_TRUE(capture.any_line_has({"aquired_after_secs=", "WARN"}));
}

TEST_F(DatabaseTest, EveryStatementIsLoggedAtDebug) {
  LogCapture capture("sqlite::query=debug");
  Database db = open();
  // The migration query is run during `open`, so it is logged as soon as the database opens.
  EXPECT_TRUE(capture.any_line_has({"DEBUG",
                                    "db.statement=\"SELECT version, checksum FROM "
                                    "_zarn_migrations ORDER BY version\""}))
      << ::testing::PrintToString(capture.lines());
  // With the default threshold, the same statements are not reported as slow.
  EXPECT_FALSE(capture.any_line_has({"WARN", "slow statement"}));
}

}  // namespace
}  // namespace zarn::db
