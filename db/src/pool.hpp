#pragma once
// The connection pool: at most max_connections connections, opened on demand; waiters are
// served first come, first served, each with its own deadline; idle and old connections are
// closed by an upkeep thread. Thread-safe. Nothing here holds mu_ while it completes a waiter,
// touches a worker or joins a thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection_worker.hpp"
#include "zarn/db/database.hpp"
#include "zarn/db/settings.hpp"

namespace zarn::db::detail {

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

  // Starts a worker that opens a new connection (the caller holds a slot).
  [[nodiscard]] std::shared_ptr<ConnectionWorker> spawn_worker();
  // Gives back a connection after use: it waits idle, goes to the first waiter, or is closed
  // when it is too old or its worker has gone.
  void release(std::shared_ptr<ConnectionWorker> worker);
  // Closes a connection. With keep_slot the caller keeps its slot to open another.
  void discard(std::shared_ptr<ConnectionWorker> worker, bool keep_slot);

  [[nodiscard]] bool expired(const Grant& grant, std::chrono::steady_clock::time_point now) const;
  [[nodiscard]] PoolStats stats() const;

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
  void upkeep_loop();

  const std::string path_;
  const DatabaseSettings settings_;

  mutable std::mutex mu_;
  // State below is guarded by mu_.
  std::size_t size_ = 0;  // connections open or opening, including those handed out
  std::deque<Idle> idle_;  // back: most recently given back
  std::deque<std::shared_ptr<Waiter>> waiters_;  // front: first to be served
  // Stopped workers waiting to be joined by the upkeep thread (or the destructor).
  std::vector<std::shared_ptr<ConnectionWorker>> retired_;
  bool closed_ = false;
  bool upkeep_wake_ = false;
  std::condition_variable upkeep_cv_;

  std::thread upkeep_;
};

// Takes a connection from the pool within the acquire time-out, checking or opening it.
[[nodiscard]] boost::asio::awaitable<std::expected<ConnectionLease, SqlError>> acquire(
    std::shared_ptr<Pool> pool);

}  // namespace zarn::db::detail
