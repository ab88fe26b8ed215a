#include "connection.hpp"

#include <algorithm>
#include <utility>

#include <sqlite3.h>

#include "time_text.hpp"
#include "zarn/base/check.hpp"
#include "zarn/log/log.hpp"

namespace zarn::db {
namespace {

constexpr std::string_view kQueryTarget = "sqlite::query";
constexpr std::size_t kSummaryBytes = 100;

// URI names allowed, a private cache, no shared-connection mutex.
constexpr int kCommonFlags = SQLITE_OPEN_URI | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;

constexpr std::string_view kStartUpPragmas =
    "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; ";
// No journal mode: setting one writes the file when it is in another mode.
constexpr std::string_view kReadingPragmas = "PRAGMA foreign_keys = ON; ";

// The default VFS, except that it deletes no file. Whatever a connection's open mode, SQLite
// deletes the -wal beside a database file that holds no page (say an empty file put at the
// path), and that log may be another program's.
const char* reading_vfs() {
  static const char* const name = [] {
    static sqlite3_vfs vfs = [] {
      const sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
      ZARN_CHECK(base != nullptr, "SQLite has no default VFS");
      return *base;
    }();
    vfs.pNext = nullptr;
    vfs.zName = "zarn-reading";
    vfs.xDelete = [](sqlite3_vfs*, const char*, int) { return SQLITE_OK; };
    ZARN_CHECK(sqlite3_vfs_register(&vfs, 0) == SQLITE_OK, "cannot register the reading VFS");
    return vfs.zName;
  }();
  return name;
}

// How sqlite3_open_v2 is called.
struct OpenCall {
  std::string name;
  int flags = 0;
  const char* vfs = nullptr;
};

// The start-up connection opens the file read-write and creates it when missing; a reading
// connection opens it read-only and creates nothing. A name written as a URI may ask for a mode
// itself (mode=rwc), which SQLite refuses beyond the flags given: it gets them all, and a last
// "mode=ro" parameter, which counts over any earlier one.
OpenCall open_call(const std::string& path, bool reading) {
  if (!reading) {
    return {path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kCommonFlags, nullptr};
  }
  if (!path.starts_with("file:")) return {path, SQLITE_OPEN_READONLY | kCommonFlags, reading_vfs()};
  const std::size_t fragment = std::min(path.find('#'), path.size());
  std::string uri = path.substr(0, fragment);
  uri += uri.find('?') == std::string::npos ? "?mode=ro" : "&mode=ro";
  uri += path.substr(fragment);
  return {std::move(uri), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kCommonFlags, reading_vfs()};
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; }

// The statement on one line, white space collapsed, cut at a character boundary.
std::string summarize(std::string_view sql) {
  std::string out;
  bool space = false;
  for (const char c : sql) {
    if (is_space(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  if (out.size() > kSummaryBytes) {
    std::size_t cut = kSummaryBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

SqlError error_of(sqlite3* db) {
  if (db == nullptr) return SqlError::database(SQLITE_NOMEM, "");
  const char* msg = sqlite3_errmsg(db);
  return SqlError::database(sqlite3_extended_errcode(db), msg != nullptr ? msg : "");
}

}  // namespace

namespace detail {
void CloseDb::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void FinalizeStmt::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
}  // namespace detail

std::expected<std::unique_ptr<Connection>, SqlError> Connection::open(
    const std::string& path, const ConnectionSettings& settings,
    const detail::FileIdentity* same_file) {
  if (path.find('\0') != std::string::npos) {
    return std::unexpected(SqlError::configuration("database path contains a NUL byte"));
  }
  const bool reading = same_file != nullptr;
  // A reading connection checks the file first, so that it does not open a file other than the
  // one the pool serves, and again once open, in case the file changed in between.
  auto still_same = [same_file]() -> std::expected<void, SqlError> {
    if (same_file == nullptr) return {};
    return detail::check_same_file(*same_file);
  };
  if (auto same = still_same(); !same) return std::unexpected(std::move(same).error());
  const OpenCall call = open_call(path, reading);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(call.name.c_str(), &raw, call.flags, call.vfs);
  detail::DbPtr db(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) return std::unexpected(SqlError::database(rc, ""));
    return std::unexpected(error_of(raw));
  }
  if (auto same = still_same(); !same) return std::unexpected(std::move(same).error());
  if (reading) {
    if (sqlite3_db_readonly(raw, "main") != 1) {
      return std::unexpected(
          SqlError::configuration("a reading connection opened the database for writing"));
    }
    // Closing the last connection to a file would otherwise write its log into it: a file put
    // at the path may have another file's log beside it.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, static_cast<int>(settings.busy_timeout.count()));
  std::unique_ptr<Connection> conn(new Connection(std::move(db), settings));
  auto pragmas = conn->execute_batch(reading ? kReadingPragmas : kStartUpPragmas);
  if (!pragmas) return std::unexpected(std::move(pragmas).error());
  if (reading) {
    conn->file_ = *same_file;
  } else {
    const char* file = sqlite3_db_filename(conn->handle(), "main");
    auto identity = detail::identify_file(file != nullptr ? file : "");
    if (!identity) return std::unexpected(std::move(identity).error());
    conn->file_ = std::move(*identity);
  }
  return conn;
}

Connection::Connection(detail::DbPtr db, const ConnectionSettings& settings)
    : db_(std::move(db)), settings_(settings) {}

Connection::~Connection() {
  index_.clear();
  cache_.clear();
}

std::expected<Statement, SqlError> Connection::prepare(std::string_view sql) {
  if (auto it = index_.find(sql); it != index_.end()) {
    auto entry = it->second;
    index_.erase(it);
    std::string text = std::move(entry->sql);
    detail::StmtPtr stmt = std::move(entry->stmt);
    cache_.erase(entry);
    return Statement(*this, std::move(text), std::move(stmt));
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  detail::StmtPtr stmt(raw);
  if (rc != SQLITE_OK) return std::unexpected(last_error());
  const char* end = sql.data() + sql.size();
  while (tail != nullptr && tail < end && (is_space(*tail) || *tail == ';')) ++tail;
  if (stmt == nullptr || (tail != nullptr && tail < end)) {
    return std::unexpected(SqlError::configuration(
        "a prepared statement holds exactly one SQL statement: " + summarize(sql)));
  }
  return Statement(*this, std::string(sql), std::move(stmt));
}

std::expected<void, SqlError> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  const auto changes_before = sqlite3_total_changes64(db_.get());
  const auto start = std::chrono::steady_clock::now();
  const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  std::expected<void, SqlError> result;
  if (rc != SQLITE_OK) result = std::unexpected(last_error());
  log_statement(sql, elapsed, sqlite3_total_changes64(db_.get()) - changes_before, 0);
  return result;
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

SqlError Connection::last_error() const { return error_of(db_.get()); }

void Connection::give_back(std::string sql, detail::StmtPtr stmt) {
  if (settings_.statement_cache_capacity == 0 || index_.contains(sql)) return;
  cache_.push_front(CachedStatement{std::move(sql), std::move(stmt)});
  index_.emplace(cache_.front().sql, cache_.begin());
  while (cache_.size() > settings_.statement_cache_capacity) {
    index_.erase(cache_.back().sql);
    cache_.pop_back();
  }
}

void Connection::log_statement(std::string_view sql, std::chrono::steady_clock::duration elapsed,
                               std::int64_t rows_affected, std::uint64_t rows_returned) const {
  if (elapsed >= settings_.slow_statement_threshold) {
    ZARN_LOG(
        kWarn, kQueryTarget, "slow statement: execution time exceeded alert threshold",
        log::quoted("db.statement", std::string(sql)), log::integer("rows_affected", rows_affected),
        log::unsigned_integer("rows_returned", rows_returned),
        log::display("elapsed", detail::duration_text(elapsed)),
        log::display("elapsed_secs", detail::seconds_text(elapsed)),
        log::display("slow_threshold", detail::duration_text(settings_.slow_statement_threshold)));
    return;
  }
  ZARN_LOG(kDebug, kQueryTarget, summarize(sql), log::quoted("db.statement", std::string(sql)),
           log::integer("rows_affected", rows_affected),
           log::unsigned_integer("rows_returned", rows_returned),
           log::display("elapsed", detail::duration_text(elapsed)),
           log::display("elapsed_secs", detail::seconds_text(elapsed)));
}

}  // namespace zarn::db
