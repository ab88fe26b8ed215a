#pragma once
// The connection pool: at most max_connections connections, opened on demand; waiters are
// served first come, first served, each with its own deadline; idle and old connections are
// closed by an upkeep thread. It serves the file at the path: when another file is put there,
// the connections to the old one are retired and new ones open on it. Thread-safe. Nothing here
// holds mu_ while it completes a waiter, touches a worker or joins a thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "connection.hpp"
#include "connection_worker.hpp"
#include "file_identity.hpp"
#include "settings.hpp"
#include "sql_error.hpp"
#include "zarn/db/database.hpp"

namespace zarn::db::detail {

class Pool;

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

// An acquire whose duration is known only once the connection it opened is ready: it is
// measured, and logged when slow, as the lease's first task starts.
struct PendingAcquire {
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::duration slow_threshold;
};

// Logs an acquire that took `elapsed` when that reaches `slow_threshold`.
void log_acquire_time(std::chrono::steady_clock::duration elapsed,
                      std::chrono::steady_clock::duration slow_threshold);

// A connection borrowed from the pool; it goes back when the lease is destroyed. Move-only.
// Destroy it on the thread that awaited it, before the pool's last holder goes.
class ConnectionLease {
 public:
  ConnectionLease(std::shared_ptr<Pool> pool, std::shared_ptr<ConnectionWorker> worker,
                  std::optional<PendingAcquire> pending = std::nullopt);
  ConnectionLease(ConnectionLease&& other) noexcept = default;
  ConnectionLease& operator=(ConnectionLease&& other) noexcept;
  ConnectionLease(const ConnectionLease&) = delete;
  ConnectionLease& operator=(const ConnectionLease&) = delete;
  ~ConnectionLease();

  // Runs `f(Connection&)` on the connection's worker, in one trip to its thread, and resumes on
  // the awaiting coroutine's executor with its result. When the connection could not be opened
  // the result is the open's error; when the worker has gone, "attempted to communicate with a
  // crashed background worker". A new connection that found another file at the path than the
  // one it was to open gives way to one opened on that file, and `f` runs there. `f` must not
  // throw.
  template <class F>
  boost::asio::awaitable<std::expected<std::invoke_result_t<F&, Connection&>, SqlError>> run(F f) {
    using R = std::invoke_result_t<F&, Connection&>;
    static_assert(!std::is_void_v<R>, "a query function returns a value");
    struct Attempt {
      std::expected<R, SqlError> result;
      bool file_changed = false;
    };
    for (int reopened = 0;; ++reopened) {
      const std::optional<PendingAcquire> pending = pending_;
      // `f` stays in this frame: the task runs before the co_await below resumes.
      auto task = [&f, worker = worker_.get(),
                   pending = std::exchange(pending_, std::nullopt)](Connection* c) -> Attempt {
        if (c == nullptr) {
          return Attempt{std::unexpected(worker->failure()), worker->file_changed()};
        }
        if (pending) {
          log_acquire_time(std::chrono::steady_clock::now() - pending->started,
                           pending->slow_threshold);
        }
        return Attempt{f(*c)};
      };
      Attempt attempt = co_await run_raw(*this, std::move(task));
      if (!attempt.file_changed || !pending || reopened == kMaxReopens) {
        co_return std::move(attempt.result);
      }
      reopen(*pending);
    }
  }
  // Queues a task on the connection's worker (see ConnectionTask).
  void post(ConnectionTask task);
  // Closes the connection on its thread and gives its place back to the pool; resumes once the
  // connection is closed. The lease holds nothing afterwards.
  boost::asio::awaitable<void> close();

 private:
  // Times a new connection gives way to one on the file found at the path in its place.
  static constexpr int kMaxReopens = 3;

  // Closes the new connection and opens one on the file now at the path, keeping the slot.
  void reopen(PendingAcquire pending);

  std::shared_ptr<Pool> pool_;
  std::shared_ptr<ConnectionWorker> worker_;
  std::optional<PendingAcquire> pending_;  // until the first task
};

struct PoolStats {
  std::size_t size = 0;     // connections open or opening, handed out or idle
  std::size_t idle = 0;     // connections waiting in the pool
  std::size_t waiters = 0;  // acquires waiting for a connection
};

// What an acquire is given: an open connection, or the right to open one (a slot).
struct Grant {
  enum class Kind { kConnection, kSlot, kTimedOut, kClosed };
  Kind kind = Kind::kTimedOut;
  std::shared_ptr<ConnectionWorker> worker;  // kConnection
  std::chrono::steady_clock::time_point idle_since{};
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::string path, DatabaseSettings settings);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Closes every connection and joins every thread. No lease or waiter can be left: both hold
  // the pool.
  ~Pool();

  [[nodiscard]] const DatabaseSettings& settings() const { return settings_; }
  // Starts closing idle and old connections in the background.
  void start_upkeep();

  // A connection or slot at once when no one is waiting; nullopt otherwise.
  [[nodiscard]] std::optional<Grant> try_take();
  // Queues behind earlier waiters until a connection or slot is free or the deadline passes.
  [[nodiscard]] boost::asio::awaitable<Grant> wait(std::chrono::steady_clock::time_point deadline);

  // Starts a worker that opens a new connection (the caller holds a slot). Until
  // set_database_file has been called the open may create the file.
  [[nodiscard]] std::shared_ptr<ConnectionWorker> spawn_worker();
  // The file the first connection opened: later connections open that file, or the one that
  // follow_file finds in its place.
  void set_database_file(FileIdentity file);
  // Looks at the file at the path. When it is another file than the one served, or there is
  // none, the idle connections are retired, and those handed out are when given back; another
  // file is served from then on, with a WARN once per change. While there is none, new
  // connections fail to open and create nothing.
  void follow_file();
  // Whether the connection is open on the file served.
  [[nodiscard]] bool serves(const ConnectionWorker& worker) const;
  // Gives back a connection after use: it waits idle, goes to the first waiter, or is closed
  // when it is too old, its worker has gone or it is the start-up connection, which may write.
  void release(std::shared_ptr<ConnectionWorker> worker);
  // Closes a connection. With keep_slot the caller keeps its slot to open another.
  void discard(std::shared_ptr<ConnectionWorker> worker, bool keep_slot);

  [[nodiscard]] bool expired(const Grant& grant, std::chrono::steady_clock::time_point now) const;
  [[nodiscard]] PoolStats stats() const;
  // Waits until `done(stats())` holds, checked whenever a connection is given back or closed, or
  // until `deadline`; returns whether it holds. Lets a test wait for the upkeep thread.
  template <class Done>
  [[nodiscard]] bool wait_until(std::chrono::steady_clock::time_point deadline, Done done) {
    std::unique_lock lock(mu_);
    return changed_cv_.wait_until(
        lock, deadline, [&] { return done(PoolStats{size_, idle_.size(), waiters_.size()}); });
  }

 private:
  using GrantHandler = std::move_only_function<void(Grant)>;
  struct Waiter {
    explicit Waiter(const boost::asio::any_io_executor& ex);
    boost::asio::steady_timer timer;  // the deadline, on a strand of the waiter's executor
    GrantHandler complete;            // guarded by Pool::mu_; empty once taken
  };
  struct Idle {
    std::shared_ptr<ConnectionWorker> worker;
    std::chrono::steady_clock::time_point since;
  };
  struct Handout {
    std::shared_ptr<Waiter> waiter;
    GrantHandler complete;
    Grant grant;
  };

  void start_wait(const boost::asio::any_io_executor& ex,
                  std::chrono::steady_clock::time_point deadline, GrantHandler complete);
  void on_deadline(const std::shared_ptr<Waiter>& waiter);
  std::optional<Grant> take_locked();
  std::vector<Handout> hand_out_locked();
  static void deliver(std::vector<Handout> handouts);
  void wake_upkeep_locked();
  // Stops the workers and leaves them to the upkeep thread to join; takes mu_.
  void retire(std::vector<std::shared_ptr<ConnectionWorker>> workers);
  void upkeep_loop();
  // When a connection idle since `idle_since` is to be closed: unused too long, or too old.
  [[nodiscard]] std::chrono::steady_clock::time_point idle_deadline(
      const ConnectionWorker& worker, std::chrono::steady_clock::time_point idle_since) const;

  const std::string path_;
  const DatabaseSettings settings_;

  mutable std::mutex mu_;
  // State below is guarded by mu_.
  std::size_t size_ = 0;   // connections open or opening, including those handed out
  std::deque<Idle> idle_;  // back: most recently given back
  std::deque<std::shared_ptr<Waiter>> waiters_;  // front: first to be served
  // Stopped workers waiting to be joined by the upkeep thread (or the destructor).
  std::vector<std::shared_ptr<ConnectionWorker>> retired_;
  std::optional<FileIdentity> file_;  // from the first open on; its name is never changed
  std::uint64_t file_number_ = 0;     // counts the changes of file follow_file has seen
  bool file_missing_ = false;         // follow_file found no file at the path
  const std::shared_ptr<OpenFiles> open_files_ = std::make_shared<OpenFiles>();
  bool closed_ = false;
  bool upkeep_wake_ = false;
  // The upkeep thread looks at the idle connections again by then without being woken: the
  // earliest idle deadline it saw (max() when it saw none), min() before its first look.
  std::chrono::steady_clock::time_point upkeep_until_ =
      std::chrono::steady_clock::time_point::min();
  std::condition_variable upkeep_cv_;
  std::condition_variable changed_cv_;  // a connection was given back or closed

  std::thread upkeep_;
};

// Takes a connection: an idle one (checked first, without a trip to its thread), else a new one
// while fewer than the maximum are open, else waits in arrival order until the acquire time-out
// ("pool timed out while waiting for an open connection"). A new connection opens on its own
// thread while the lease's first task waits behind the open, so that task reports a failed
// open.
[[nodiscard]] boost::asio::awaitable<std::expected<ConnectionLease, SqlError>> acquire(
    std::shared_ptr<Pool> pool);

// The pool behind a Database handle, which shows it to this library alone.
class PoolAccess {
 public:
  [[nodiscard]] static const std::shared_ptr<Pool>& pool(const Database& db) { return db.pool_; }
};

}  // namespace zarn::db::detail
