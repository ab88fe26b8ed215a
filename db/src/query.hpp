#pragma once
// Queries on a Database. Each runs on a pooled connection's worker thread while the caller's
// coroutine waits without blocking its thread, and gives the connection back when it ends:
// with_connection runs any function of Connection&; query_all and query_one run one statement
// with bound parameters and read its rows.
//
//   auto read = [](const Statement& st) { return st.column_int64(0); };
//   auto head = co_await query_one(db, "SELECT revision FROM brands WHERE id = ?1", read, id);
//
// Bind a lambda with captures to a local before the co_await, as above: g++ 12 destroys a
// closure that is built inside a co_await expression twice.

#include <array>
#include <cstddef>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "connection.hpp"
#include "pool.hpp"
#include "sql_error.hpp"
#include "zarn/db/database.hpp"
#include "zarn/db/db_error.hpp"
#include "zarn/json/error.hpp"

namespace zarn::db {

namespace detail {

// The result of with_connection for a query function returning R: std::expected<T, DbError>
// when R is std::expected<T, DbError> or std::expected<T, SqlError> (SQL errors become
// DbError::Query), else std::expected<R, DbError>.
template <class R>
struct DbResultOf {
  using type = std::expected<R, DbError>;
  static type from(R r) { return type(std::move(r)); }
};
template <class T>
struct DbResultOf<std::expected<T, DbError>> {
  using type = std::expected<T, DbError>;
  static type from(type r) { return r; }
};
template <class T>
struct DbResultOf<std::expected<T, SqlError>> {
  using type = std::expected<T, DbError>;
  static type from(std::expected<T, SqlError> r) {
    if (!r) return type(std::unexpect, DbError::query(r.error()));
    if constexpr (std::is_void_v<T>) {
      return type();
    } else {
      return type(std::move(*r));
    }
  }
};

template <class F>
using DbResult = typename DbResultOf<std::invoke_result_t<F&, Connection&>>::type;

// What a row reader yields: T for a reader returning std::expected<T, E>.
template <class Read>
using RowOf = typename std::invoke_result_t<Read&, const Statement&>::value_type;

// Runs `sql` with `params` bound to ?1, ?2, ... and reads at most `limit` rows with `read`, on
// the connection's own thread.
template <class Read, class... Params>
std::expected<std::vector<RowOf<Read>>, DbError> fetch_rows(Connection& conn, std::string_view sql,
                                                            std::size_t limit, Read& read,
                                                            const Params&... params) {
  using Out = std::expected<std::vector<RowOf<Read>>, DbError>;
  auto st = conn.query(sql, params...);
  if (!st) return Out(std::unexpect, DbError::query(st.error()));
  std::vector<RowOf<Read>> rows;
  while (rows.size() < limit) {
    auto more = st->step();
    if (!more) return Out(std::unexpect, DbError::query(more.error()));
    if (!*more) break;
    auto row = DbResultOf<std::invoke_result_t<Read&, const Statement&>>::from(read(*st));
    if (!row) return Out(std::unexpect, std::move(row).error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace detail

// Acquires a connection, runs `f(Connection&)` on its worker thread, gives the connection back
// and resumes on the caller's executor. See detail::DbResultOf for the result type; failing to
// get a connection is DbError::Query. `f` must not throw.
template <class F>
[[nodiscard]] boost::asio::awaitable<detail::DbResult<F>> with_connection(Database db, F f) {
  using Out = detail::DbResult<F>;
  auto lease = co_await detail::acquire(detail::PoolAccess::pool(db));
  if (!lease) co_return Out(std::unexpect, DbError::query(lease.error()));
  auto result = co_await lease->run(std::move(f));
  if (!result) co_return Out(std::unexpect, DbError::query(result.error()));
  co_return detail::DbResultOf<std::invoke_result_t<F&, Connection&>>::from(std::move(*result));
}

namespace detail {

// No limit on the rows fetch_rows reads.
inline constexpr std::size_t kAllRows = std::numeric_limits<std::size_t>::max();

// At most `limit` rows of one statement, read on a pooled connection (see query_all).
template <class Read, class... Params>
boost::asio::awaitable<std::expected<std::vector<RowOf<Read>>, DbError>> query_rows(
    Database db, std::string_view sql, std::size_t limit, Read read, Params... params) {
  auto fetch = [sql, limit, read = std::move(read),
                params = std::make_tuple(std::move(params)...)](Connection& conn) mutable {
    return std::apply([&](const auto&... p) { return fetch_rows(conn, sql, limit, read, p...); },
                      params);
  };
  co_return co_await with_connection(std::move(db), std::move(fetch));
}

}  // namespace detail

// Runs one statement on a pooled connection, `params` bound to ?1, ?2, ... (see
// Statement::bind), and reads every row with `read(const Statement&)` on the connection's
// thread. The reader returns std::expected<T, SqlError>, whose failure is DbError::Query like a
// failed statement's, or std::expected<T, DbError>, whose failure is passed on as it is. `sql`
// must outlive the call; the parameters are copied.
template <class Read, class... Params>
[[nodiscard]] boost::asio::awaitable<std::expected<std::vector<detail::RowOf<Read>>, DbError>>
query_all(Database db, std::string_view sql, Read read, Params... params) {
  return detail::query_rows(std::move(db), sql, detail::kAllRows, std::move(read),
                            std::move(params)...);
}

// As query_all for a statement that yields at most one row: its value, or nullopt without one.
// A second row is never read.
template <class Read, class... Params>
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<detail::RowOf<Read>>, DbError>>
query_one(Database db, std::string_view sql, Read read, Params... params) {
  auto rows =
      co_await detail::query_rows(std::move(db), sql, 1, std::move(read), std::move(params)...);
  if (!rows) co_return std::unexpected(std::move(rows).error());
  if (rows->empty()) co_return std::nullopt;
  co_return std::move(rows->front());
}

// The value query_one found, or the error `missing()` when it found no row.
template <class T, class Missing>
[[nodiscard]] std::expected<T, DbError> found_or(std::expected<std::optional<T>, DbError> row,
                                                 Missing missing) {
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return std::unexpected(missing());
  return std::move(**row);
}

// Column `column` of the current row, read as text and decoded by `decode`: a column that
// cannot be read as text is DbError::Query, text that does not decode DbError::Deserialize.
template <class T>
[[nodiscard]] std::expected<T, DbError> decoded_column(
    const Statement& st, int column, std::expected<T, json::Error> (*decode)(std::string_view)) {
  auto text = st.column_text(column);
  if (!text) return std::unexpected(DbError::query(text.error()));
  auto value = decode(*text);
  if (!value) return std::unexpected(DbError::deserialize(value.error()));
  return std::move(*value);
}

// The first N columns of the current row, each as text.
template <std::size_t N>
[[nodiscard]] std::expected<std::array<std::string, N>, SqlError> text_columns(
    const Statement& st) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = st.column_text(static_cast<int>(i));
    if (!text) return std::unexpected(std::move(text).error());
    out[i] = std::move(*text);
  }
  return out;
}

}  // namespace zarn::db
