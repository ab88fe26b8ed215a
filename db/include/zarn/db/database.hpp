#pragma once
// Database: a reference-counted handle to a pool of SQLite connections, each served by a worker
// thread of its own ("sqlite-worker-N"). A query is a function of Connection& that runs on a
// connection's worker while the caller's coroutine waits without blocking its thread; the
// connection goes back to the pool when the query ends. Handles may be copied and used from
// any thread.
//
//   auto query = [id](zarn::db::Connection& c) -> std::expected<std::string, zarn::db::DbError> {
//     ...
//   };
//   auto name = co_await db.with_connection(std::move(query));
//
// Bind a lambda with captures to a local before the co_await, as above: g++ 12 destroys a
// closure that is built inside a co_await expression twice.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zarn/db/connection.hpp"
#include "zarn/db/db_error.hpp"
#include "zarn/db/migration.hpp"
#include "zarn/db/settings.hpp"
#include "zarn/db/sql_error.hpp"

namespace zarn::db {

namespace detail {
class Pool;
class ConnectionWorker;

// Runs on a connection's worker thread with the connection, or with nullptr when the worker
// has gone (or its connection never opened).
using ConnectionTask = std::move_only_function<void(Connection*)>;

template <class F>
using TaskResult = std::invoke_result_t<F&, Connection*>;

// Posts `f` to the target's worker and completes, on the awaiting coroutine's executor, with
// what `f` returned. `target` must stay alive until the operation completes (co_await it at
// once). The coroutine's executor is kept busy meanwhile.
template <class Target, class F>
boost::asio::awaitable<TaskResult<F>> run_raw(Target& target, F f) {
  using Result = TaskResult<F>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Result)>(
      [&target](auto handler, F fn) {
        auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
        target.post([fn = std::move(fn), h = std::move(handler),
                     work = std::move(work)](Connection* conn) mutable {
          Result result = fn(conn);
          auto ex = work.get_executor();
          boost::asio::post(ex, [h = std::move(h), result = std::move(result)]() mutable {
            std::move(h)(std::move(result));
          });
        });
      },
      boost::asio::use_awaitable, std::move(f));
}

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
    if (!r) return type(std::unexpect, DbError::query(std::move(r).error()));
    if constexpr (std::is_void_v<T>) {
      return type();
    } else {
      return type(std::move(*r));
    }
  }
};
}  // namespace detail

// A connection borrowed from the pool; it goes back when the lease is destroyed. Move-only.
// Destroy it on the thread that awaited it, before the Database's last handle goes.
class ConnectionLease {
 public:
  ConnectionLease(std::shared_ptr<detail::Pool> pool,
                  std::shared_ptr<detail::ConnectionWorker> worker);
  ConnectionLease(ConnectionLease&& other) noexcept = default;
  ConnectionLease& operator=(ConnectionLease&& other) noexcept;
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;
  ~ConnectionLease();

  // Runs `f(Connection&)` on the connection's worker and resumes on the awaiting coroutine's
  // executor with its result; "attempted to communicate with a crashed background worker" when
  // the worker has gone. `f` must not throw.
  template <class F>
  boost::asio::awaitable<std::expected<std::invoke_result_t<F&, Connection&>, SqlError>> run(
      F f) {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(!std::is_void_v<R>, "a query function returns a value");
    return detail::run_raw(*this,
                           [f = std::move(f)](Connection* c) mutable -> std::expected<R, SqlError> {
                             if (c == nullptr) return std::unexpected(SqlError::worker_crashed());
                             return f(*c);
                           });
  }

  // Queues a task on the connection's worker (see detail::ConnectionTask).
  void post(detail::ConnectionTask task);

 private:
  std::shared_ptr<detail::Pool> pool_;
  std::shared_ptr<detail::ConnectionWorker> worker_;
};

struct PoolStats {
  std::size_t size = 0;     // connections open or opening, handed out or idle
  std::size_t idle = 0;     // connections waiting in the pool
  std::size_t waiters = 0;  // acquires waiting for a connection
};

class Database {
 public:
  explicit Database(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}

  // Takes a connection: an idle one (checked first), else a new one while fewer than the
  // maximum are open, else waits in arrival order until the acquire time-out. Failures are
  // DbError::Query ("pool timed out while waiting for an open connection", or the SQL error of
  // opening a new connection).
  [[nodiscard]] boost::asio::awaitable<std::expected<ConnectionLease, DbError>> acquire() const;

  // Acquires a connection, runs `f(Connection&)` on its worker thread, gives the connection back
  // and resumes on the caller's executor. See detail::DbResultOf for the result type. `f` must
  // not throw; co_await the call at once, with `f` bound to a local (see the top of this file).
  template <class F>
  [[nodiscard]] boost::asio::awaitable<
      typename detail::DbResultOf<std::invoke_result_t<F&, Connection&>>::type>
  with_connection(F f) const {
    using Of = detail::DbResultOf<std::invoke_result_t<F&, Connection&>>;
    using Out = typename Of::type;
    auto lease = co_await acquire();
    if (!lease) co_return Out(std::unexpect, std::move(lease).error());
    auto result = co_await lease->run(std::move(f));
    if (!result) co_return Out(std::unexpect, DbError::query(std::move(result).error()));
    co_return Of::from(std::move(*result));
  }

  [[nodiscard]] PoolStats stats() const;

 private:
  std::shared_ptr<detail::Pool> pool_;
};

// Opens the database at `path` (a file name or a "file:" URI; the file is created when missing,
// its directory never is) and brings its schema up to date with the embedded migrations.
// Failing to get the first connection is DbError::Connect; any later failure is
// DbError::Migrate.
[[nodiscard]] boost::asio::awaitable<std::expected<Database, DbError>> open_database(
    std::string path, DatabaseSettings settings = {});

// As above with another list of migrations (ascending versions), e.g. a prefix of
// embedded_migrations() to set up a database as an earlier program version left it.
[[nodiscard]] boost::asio::awaitable<std::expected<Database, DbError>> open_database(
    std::string path, DatabaseSettings settings, std::span<const EmbeddedMigration> migrations);

}  // namespace zarn::db
