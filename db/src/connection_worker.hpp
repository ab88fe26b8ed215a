#pragma once
// The thread that owns one SQLite connection and runs every call on it, one task at a time.
// post(), stop() and usable() may be called from any thread; the destructor stops and joins the
// thread, so the last owner must not be the worker's own thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "connection.hpp"
#include "file_identity.hpp"
#include "settings.hpp"
#include "sql_error.hpp"

namespace zarn::db::detail {

// Runs on a connection's worker thread with the connection, or with nullptr when the worker
// has gone (or its connection never opened).
using ConnectionTask = std::move_only_function<void(Connection*)>;

// Which of the files the pool has served a connection opens, and how long it waits for the
// connections to earlier files to close (see OpenFiles).
struct FileTurn {
  std::shared_ptr<OpenFiles> open_files;  // null: the connection is not counted
  std::uint64_t file_number = 0;
  std::chrono::steady_clock::time_point wait_until{};
};

class ConnectionWorker {
 public:
  // Starts the thread "sqlite-worker-{number}", which opens the connection before it runs any
  // task (see Connection::open for `same_file`), once its turn has come (see OpenFiles); past
  // `turn.wait_until` it fails with the pool's time-out. Tasks see nullptr when the open failed or
  // the worker has stopped.
  ConnectionWorker(std::string path, ConnectionSettings settings,
                   std::optional<FileIdentity> same_file, std::uint64_t number, FileTurn turn);
  ConnectionWorker(const ConnectionWorker&) = delete;
  ConnectionWorker& operator=(const ConnectionWorker&) = delete;
  ~ConnectionWorker();

  // Queues a task. Once the worker has ended, the task runs at once on the calling thread with
  // nullptr.
  void post(ConnectionTask task);
  // The thread finishes the queued tasks, closes the connection and ends.
  void stop();
  // Whether the connection can take work: false once the open has failed or the worker has
  // been stopped. Known without a trip to the worker's thread; a fresh worker counts as usable
  // while it opens.
  [[nodiscard]] bool usable() const { return usable_.load(std::memory_order_acquire); }

  // Why a task sees nullptr: the open's failure, else "attempted to communicate with a crashed
  // background worker". Read it in a task.
  [[nodiscard]] SqlError failure() const;
  [[nodiscard]] std::chrono::steady_clock::time_point created_at() const { return created_at_; }
  // Whether the open failed because another file than `same_file` was at the path. Read it in
  // a task.
  [[nodiscard]] bool file_changed() const { return file_changed_; }
  // The number of the file this connection opens (see FileTurn).
  [[nodiscard]] std::uint64_t file_number() const { return file_number_; }
  // Whether this is the start-up connection, which may write (opened without `same_file`).
  [[nodiscard]] bool writes() const { return writes_; }
  // Closes the connection at once; later tasks see nullptr. Call it from a task.
  void close_connection();

 private:
  void run(std::string path, ConnectionSettings settings,
           const std::optional<FileIdentity>& same_file, std::uint64_t number,
           const FileTurn& turn);
  // Records why the connection cannot serve; on the worker's thread.
  void fail(SqlError error);

  const std::chrono::steady_clock::time_point created_at_;
  const std::uint64_t file_number_;
  const bool writes_;
  const std::shared_ptr<OpenFiles> open_files_;  // null: the connection is not counted
  std::unique_ptr<Connection> conn_;             // used by the worker's thread alone
  std::optional<SqlError> failure_;  // written by the worker's thread before the task that reads it
  bool file_changed_ = false;        // the same
  std::atomic<bool> usable_{true};

  mutable std::mutex mu_;
  std::condition_variable cv_;
  // State below is guarded by mu_.
  std::deque<ConnectionTask> tasks_;
  bool stopping_ = false;
  bool ended_ = false;

  std::thread thread_;  // last: started once the members above exist
};

}  // namespace zarn::db::detail
