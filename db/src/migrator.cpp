/*
 * Applies embedded migrations through a bookkeeping table. Its SQL is built once by putting the
 * table name into {table} patterns. run_migrations creates the table and refuses a dirty row, an
 * applied version missing from the list, and an applied migration with a changed checksum. It then
 * applies each missing migration in list order. apply runs one migration with its bookkeeping row
 * inside BEGIN and COMMIT, then records the time taken as a separate statement after the commit.
 */
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection.hpp"
#include "migration.hpp"

namespace zarn::db {
namespace {

// One bookkeeping row as read back: version and stored checksum bytes.
struct AppliedMigration {
  std::int64_t version;
  std::vector<std::uint8_t> checksum;
};

std::string with_table(std::string_view pattern) {
  std::string out;
  constexpr std::string_view kPlaceholder = "{table}";
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = pattern.find(kPlaceholder, pos);
    // When no placeholder is left, at is npos and substr takes the rest of the pattern.
    out += pattern.substr(pos, at - pos);
    if (at == std::string_view::npos) break;
    out += kMigrationsTable;
    pos = at + kPlaceholder.size();
  }
  return out;
}

const std::string& create_table_sql() {
  // A function-local static is built on first use, and the language makes that first
  // initialisation thread-safe.
  static const std::string kSql = with_table(
      "CREATE TABLE IF NOT EXISTS {table} (\n"
      "    version BIGINT PRIMARY KEY,\n"
      "    description TEXT NOT NULL,\n"
      "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
      "    success BOOLEAN NOT NULL,\n"
      "    checksum BLOB NOT NULL,\n"
      "    execution_time BIGINT NOT NULL\n"
      ");");
  return kSql;
}

const std::string& first_unfinished_sql() {
  static const std::string kSql =
      with_table("SELECT version FROM {table} WHERE success = false ORDER BY version LIMIT 1");
  return kSql;
}

const std::string& applied_list_sql() {
  static const std::string kSql =
      with_table("SELECT version, checksum FROM {table} ORDER BY version");
  return kSql;
}

const std::string& record_sql() {
  static const std::string kSql = with_table(
      "INSERT INTO {table} ( version, description, success, checksum, execution_time )\n"
      "VALUES ( ?1, ?2, TRUE, ?3, -1 )");
  return kSql;
}

const std::string& timing_sql() {
  static const std::string kSql = with_table(
      "UPDATE {table}\n"
      "SET execution_time = ?1\n"
      "WHERE version = ?2");
  return kSql;
}

std::expected<void, SqlError> run_one(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto done = stmt->execute();
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

std::expected<std::optional<std::int64_t>, SqlError> first_unfinished(Connection& conn) {
  auto stmt = conn.prepare(first_unfinished_sql());
  if (!stmt) return std::unexpected(std::move(stmt).error());
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row).error());
  // No row means no unfinished migration, so nullopt.
  if (!*row) return std::nullopt;
  auto version = stmt->column_int64(0);
  if (!version) return std::unexpected(std::move(version).error());
  return *version;
}

std::expected<std::vector<AppliedMigration>, SqlError> applied_list(Connection& conn) {
  auto stmt = conn.prepare(applied_list_sql());
  if (!stmt) return std::unexpected(std::move(stmt).error());
  std::vector<AppliedMigration> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) break;
    auto version = stmt->column_int64(0);
    if (!version) return std::unexpected(std::move(version).error());
    auto checksum = stmt->column_blob(1);
    if (!checksum) return std::unexpected(std::move(checksum).error());
    // The stored checksum may have any length; run_migrations compares both content and length.
    out.push_back({*version, std::move(*checksum)});
  }
  return out;
}

std::expected<void, SqlError> record(Connection& conn, const EmbeddedMigration& m) {
  auto stmt = conn.prepare(record_sql());
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Indices are 1-based and match ?1, ?2 and ?3 in record_sql.
  if (auto r = stmt->bind_int64(1, m.version); !r) return r;
  if (auto r = stmt->bind_text(2, m.description); !r) return r;
  if (auto r = stmt->bind_blob(3, m.checksum); !r) return r;
  auto done = stmt->execute();
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

std::expected<void, SqlError> record_timing(Connection& conn, std::int64_t version,
                                            std::chrono::steady_clock::duration elapsed) {
  auto stmt = conn.prepare(timing_sql());
  if (!stmt) return std::unexpected(std::move(stmt).error());
  // Elapsed time is stored in nanoseconds as a 64-bit integer.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (auto r = stmt->bind_int64(1, static_cast<std::int64_t>(nanos)); !r) return r;
  if (auto r = stmt->bind_int64(2, version); !r) return r;
  auto done = stmt->execute();
  if (!done) return std::unexpected(std::move(done).error());
  return {};
}

// Rolls back what a failed migration left open; the failure being reported matters more than
// a failed rollback, and SQLite may already have rolled back on its own.
void roll_back(Connection& conn) {
  // Issues ROLLBACK only while a transaction is open; its result is ignored.
  if (conn.in_transaction()) (void)conn.execute_batch("ROLLBACK");
}

std::expected<void, MigrateError> apply(Connection& conn, const EmbeddedMigration& m) {
  if (auto r = run_one(conn, "BEGIN"); !r) return std::unexpected(MigrateError::execute(r.error()));
  // Timing starts after BEGIN, so it covers the migration's SQL, its bookkeeping row and COMMIT.
  const auto start = std::chrono::steady_clock::now();
  if (auto r = conn.execute_batch(m.sql); !r) {
    roll_back(conn);
    return std::unexpected(MigrateError::execute_migration(r.error(), m.version));
  }
  // The row goes in the same transaction, so a migration and its row commit or roll back together.
  if (auto r = record(conn, m); !r) {
    roll_back(conn);
    return std::unexpected(MigrateError::execute(r.error()));
  }
  if (auto r = run_one(conn, "COMMIT"); !r) {
    roll_back(conn);
    return std::unexpected(MigrateError::execute(r.error()));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Runs after COMMIT: if it fails, the migration stays applied, its row keeps execution_time -1,
  // and the run stops with an execute error.
  if (auto r = record_timing(conn, m.version, elapsed); !r) {
    return std::unexpected(MigrateError::execute(r.error()));
  }
  return {};
}

}  // namespace

std::expected<void, MigrateError> run_migrations(Connection& conn,
                                                 std::span<const EmbeddedMigration> migrations) {
  // Locking is a no-op for SQLite: only each migration's transaction and the bookkeeping
  // table's primary key guard against two programs migrating the same file at once.
  if (auto r = run_one(conn, create_table_sql()); !r) {
    return std::unexpected(MigrateError::execute(r.error()));
  }
  auto dirty = first_unfinished(conn);
  if (!dirty) return std::unexpected(MigrateError::execute(dirty.error()));
  // The lowest unfinished version is reported before any other check.
  if (*dirty) return std::unexpected(MigrateError::dirty(**dirty));

  auto applied = applied_list(conn);
  if (!applied) return std::unexpected(MigrateError::execute(applied.error()));
  // A database holding version 11 against a list of 1 to 10 fails here with version_missing(11),
  // before anything is applied.
  for (const auto& a : *applied) {
    const bool known =
        std::any_of(migrations.begin(), migrations.end(),
                    [&](const EmbeddedMigration& m) { return m.version == a.version; });
    if (!known) return std::unexpected(MigrateError::version_missing(a.version));
  }

  // List order decides the order of application. A changed checksum stops the run before any later
  // missing migration is applied.
  for (const auto& m : migrations) {
    const auto it = std::find_if(applied->begin(), applied->end(),
                                 [&](const AppliedMigration& a) { return a.version == m.version; });
    if (it != applied->end()) {
      // The four-iterator std::equal also requires equal lengths, so a stored blob of another size
      // counts as a mismatch.
      if (!std::equal(it->checksum.begin(), it->checksum.end(), m.checksum.begin(),
                      m.checksum.end())) {
        return std::unexpected(MigrateError::version_mismatch(m.version));
      }
      continue;
    }
    // The first failing migration stops the run; migrations applied before it stay committed.
    if (auto r = apply(conn, m); !r) return r;
  }
  return {};
}

}  // namespace zarn::db
