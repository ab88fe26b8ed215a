#pragma once
// One SQLite connection with its prepared-statement cache, and Statement, a prepared statement
// borrowed from that cache. Both are used only on the connection's own worker thread (inside
// with_connection and the queries of query.hpp); neither is thread-safe. Every statement
// execution is logged under the target "sqlite::query".

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "file_identity.hpp"
#include "settings.hpp"
#include "sql_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::db {

class Connection;

namespace detail {
struct CloseDb {
  void operator()(sqlite3* db) const;
};
struct FinalizeStmt {
  void operator()(sqlite3_stmt* stmt) const;
};
using DbPtr = std::unique_ptr<sqlite3, CloseDb>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;
}  // namespace detail

// A prepared statement taken from its connection's cache; it goes back to the cache (reset, its
// bindings cleared) when destroyed. Must not outlive its Connection. Parameter indexes start at
// 1, column indexes at 0.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Text and blobs are copied by SQLite.
  [[nodiscard]] std::expected<void, SqlError> bind_text(int index, std::string_view value);
  [[nodiscard]] std::expected<void, SqlError> bind_int64(int index, std::int64_t value);
  [[nodiscard]] std::expected<void, SqlError> bind_blob(int index,
                                                        std::span<const std::uint8_t> value);
  // The same by the C++ type of the value: text, any integer as a 64-bit one, a blob.
  [[nodiscard]] std::expected<void, SqlError> bind(int index, std::string_view value) {
    return bind_text(index, value);
  }
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  [[nodiscard]] std::expected<void, SqlError> bind(int index, T value) {
    return bind_int64(index, static_cast<std::int64_t>(value));
  }
  [[nodiscard]] std::expected<void, SqlError> bind(int index, std::span<const std::uint8_t> value) {
    return bind_blob(index, value);
  }

  // Advances to the next row: true when a row is ready, false when the statement is done. An
  // execution ends (and is logged) when it is done or fails; the next step starts it again.
  [[nodiscard]] std::expected<bool, SqlError> step();
  // Steps until done; returns the number of rows changed.
  [[nodiscard]] std::expected<std::int64_t, SqlError> execute();

  // Column readers for the current row. A NULL, or a value of another storage class, is a
  // column decode error; so is text that is not valid UTF-8. `column_blob` also accepts text.
  [[nodiscard]] std::expected<std::string, SqlError> column_text(int column) const {
    return column_text(column, column);
  }
  // As above, a decoding error naming the column `reported`: a value read beside others may be
  // reported as its own single-column statement reports it.
  [[nodiscard]] std::expected<std::string, SqlError> column_text(int column, int reported) const;
  [[nodiscard]] std::expected<std::int64_t, SqlError> column_int64(int column) const;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, SqlError> column_blob(int column) const;

  [[nodiscard]] std::string_view sql() const { return sql_; }

 private:
  friend class Connection;
  Statement(Connection& conn, std::string sql, detail::StmtPtr stmt);

  // Logs the execution that is under way, if any, and resets the statement.
  void finish_execution();
  [[nodiscard]] SqlError last_error() const;

  Connection* conn_;
  std::string sql_;
  detail::StmtPtr stmt_;
  bool running_ = false;
  std::chrono::steady_clock::time_point started_{};
  std::uint64_t rows_returned_ = 0;
};

class Connection {
 public:
  // Opens `path` (URI names allowed, private cache, no shared-connection mutex), switches on
  // extended result codes and sets the busy time-out. Without `same_file` this is the start-up
  // connection: read-write, the file created when missing, and
  // "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; " run. With it, a reading connection,
  // which writes neither the file nor its -wal: read-only, through a VFS that deletes no file,
  // no checkpoint when it closes, and only "PRAGMA foreign_keys = ON; " run; the file must be
  // there and be that file, before and after the open (see check_same_file). A failure is the
  // SQLite error; a path holding a NUL byte is a configuration error.
  [[nodiscard]] static std::expected<std::unique_ptr<Connection>, SqlError> open(
      const std::string& path, const ConnectionSettings& settings,
      const detail::FileIdentity* same_file);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Finalizes the cached statements and closes the connection; runs nothing.
  ~Connection();

  // Takes `sql` (exactly one statement) from the cache, or prepares it. Several statements, or
  // none, is a configuration error.
  [[nodiscard]] std::expected<Statement, SqlError> prepare(std::string_view sql);
  // Prepares `sql` and binds `params` to ?1, ?2, ... in order (see Statement::bind):
  //   auto st = conn.query("SELECT data_json FROM brands WHERE id = ?1", id);
  template <class... Params>
  [[nodiscard]] std::expected<Statement, SqlError> query(std::string_view sql,
                                                         const Params&... params) {
    auto stmt = prepare(sql);
    if (!stmt) return stmt;
    std::expected<void, SqlError> bound;
    int index = 0;
    [[maybe_unused]] auto bind_next = [&](const auto& param) {
      ++index;
      if (bound) bound = stmt->bind(index, param);
    };
    (bind_next(params), ...);
    if (!bound) return std::unexpected(std::move(bound).error());
    return stmt;
  }
  // Runs one or more statements without parameters, discarding rows.
  [[nodiscard]] std::expected<void, SqlError> execute_batch(std::string_view sql);

  // Whether an explicit transaction is open.
  [[nodiscard]] bool in_transaction() const;
  // The connection's latest SQLite error: extended code and message.
  [[nodiscard]] SqlError last_error() const;
  [[nodiscard]] std::size_t cached_statements() const { return cache_.size(); }
  // Whether `sql` waits in the cache (a statement in use is not there).
  [[nodiscard]] bool cached(std::string_view sql) const { return index_.contains(sql); }
  [[nodiscard]] sqlite3* handle() const { return db_.get(); }
  // The file this connection opened.
  [[nodiscard]] const detail::FileIdentity& file() const { return file_; }

 private:
  friend class Statement;
  struct CachedStatement {
    std::string sql;
    detail::StmtPtr stmt;
  };

  Connection(detail::DbPtr db, const ConnectionSettings& settings);
  // Puts a statement back as the most recently used, dropping the least recently used beyond
  // the capacity.
  void give_back(std::string sql, detail::StmtPtr stmt);
  void log_statement(std::string_view sql, std::chrono::steady_clock::duration elapsed,
                     std::int64_t rows_affected, std::uint64_t rows_returned) const;

  detail::DbPtr db_;  // declared first: closed after the cached statements are finalized
  ConnectionSettings settings_;
  detail::FileIdentity file_;
  std::list<CachedStatement> cache_;  // front: most recently used
  // Keys view the sql of the entries of cache_.
  std::unordered_map<std::string_view, std::list<CachedStatement>::iterator> index_;
};

}  // namespace zarn::db
