/*
 * Wraps one prepared sqlite3_stmt borrowed from its Connection's statement cache: parameters are
 * bound, rows are stepped through, and the current row's columns are read with a strict type
 * check. An execution runs from the first step until SQLite reports done or an error;
 * finish_execution then logs it to the connection once and resets the statement so it can run
 * again. On destruction the statement, with its bindings cleared, goes back to the connection
 * under its SQL text. A moved-from Statement holds no handle and gives nothing back.
 */
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "connection.hpp"
#include "zarn/base/utf8.hpp"

namespace zarn::db {
namespace {

// Anything other than the four listed types, SQLITE_NULL included, is named "NULL".
std::string_view storage_class(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// A column of storage class `type` where `expected` was wanted.
SqlError mismatch(int column, int type, std::string_view expected) {
  // A NULL yields "unexpected null"; an integer read as text yields "mismatched types; expected
  // TEXT, found INTEGER".
  return SqlError::column_decode(static_cast<std::size_t>(column),
                                 type == SQLITE_NULL
                                     ? std::string("unexpected null")
                                     : "mismatched types; expected " + std::string(expected) +
                                           ", found " + std::string(storage_class(type)));
}

}  // namespace

Statement::Statement(Connection& conn, std::string sql, detail::StmtPtr stmt)
    : conn_(&conn), sql_(std::move(sql)), stmt_(std::move(stmt)) {}

// running_ is cleared on the source and stmt_ is left null there, so the moved-from object neither
// logs an execution nor gives the handle back in its destructor.
Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_),
      sql_(std::move(other.sql_)),
      stmt_(std::move(other.stmt_)),
      running_(std::exchange(other.running_, false)),
      started_(other.started_),
      rows_returned_(other.rows_returned_) {}

// The order matters: an unfinished execution is logged and reset while the handle is still here,
// and bindings are cleared so the next borrower of the cached statement starts with no parameters.
Statement::~Statement() {
  if (stmt_ == nullptr) return;
  finish_execution();
  sqlite3_clear_bindings(stmt_.get());
  conn_->give_back(std::move(sql_), std::move(stmt_));
}

SqlError Statement::last_error() const { return conn_->last_error(); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` need not outlive the call; the length
// is passed, so no terminator is needed.
std::expected<void, SqlError> Statement::bind_text(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, SqlError> Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) {
    return std::unexpected(last_error());
  }
  return {};
}

std::expected<void, SqlError> Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // A null pointer would bind NULL; an empty blob needs a non-null one.
  static constexpr std::uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  if (sqlite3_bind_blob64(stmt_.get(), index, data, value.size(), SQLITE_TRANSIENT) != SQLITE_OK) {
    return std::unexpected(last_error());
  }
  return {};
}

// The first step after a reset starts the clock and the row count for a new execution.
std::expected<bool, SqlError> Statement::step() {
  if (!running_) {
    running_ = true;
    rows_returned_ = 0;
    started_ = std::chrono::steady_clock::now();
  }
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) {
    ++rows_returned_;
    return true;
  }
  if (rc == SQLITE_DONE) {
    finish_execution();
    return false;
  }
  // The connection's error is read before finish_execution, so the reported error is the one this
  // step hit and not anything left by the logging and the reset that follow.
  SqlError error = last_error();
  finish_execution();
  return std::unexpected(std::move(error));
}

// Steps until done, discarding rows. The change count is taken from the connection after the reset
// and is 0 for a read-only statement.
std::expected<std::int64_t, SqlError> Statement::execute() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(std::move(row).error());
    if (!*row) break;
  }
  return sqlite3_stmt_readonly(stmt_.get()) ? 0 : sqlite3_changes64(conn_->handle());
}

// Returns early when no execution is running, so it runs at most once per execution whether it is
// reached from step or from the destructor. The reset keeps the bindings, so the same parameters
// serve a rerun.
void Statement::finish_execution() {
  if (!running_) return;
  running_ = false;
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  const std::int64_t affected =
      sqlite3_stmt_readonly(stmt_.get()) ? 0 : sqlite3_changes64(conn_->handle());
  conn_->log_statement(sql_, elapsed, affected, rows_returned_);
  sqlite3_reset(stmt_.get());
}

// `reported` is the index named in any error, which may differ from `column`. Only the TEXT
// storage class is accepted, a null pointer is read as empty text, and bytes that are not valid
// UTF-8 are a column decode error.
std::expected<std::string, SqlError> Statement::column_text(int column, int reported) const {
  const int type = sqlite3_column_type(stmt_.get(), column);
  if (type != SQLITE_TEXT) return std::unexpected(mismatch(reported, type, "TEXT"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  const int n = sqlite3_column_bytes(stmt_.get(), column);
  std::string text = p != nullptr ? std::string(p, static_cast<std::size_t>(n)) : std::string();
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(
        SqlError::column_decode(static_cast<std::size_t>(reported), "invalid UTF-8 in TEXT value"));
  }
  return text;
}

std::expected<std::int64_t, SqlError> Statement::column_int64(int column) const {
  const int type = sqlite3_column_type(stmt_.get(), column);
  if (type != SQLITE_INTEGER) return std::unexpected(mismatch(column, type, "INTEGER"));
  return sqlite3_column_int64(stmt_.get(), column);
}

// TEXT is accepted as well as BLOB and returned as its raw bytes; a null pointer yields an empty
// vector.
std::expected<std::vector<std::uint8_t>, SqlError> Statement::column_blob(int column) const {
  const int type = sqlite3_column_type(stmt_.get(), column);
  if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
    return std::unexpected(mismatch(column, type, "BLOB"));
  }
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_.get(), column));
  const int n = sqlite3_column_bytes(stmt_.get(), column);
  if (p == nullptr) return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(p, p + n);
}

}  // namespace zarn::db
