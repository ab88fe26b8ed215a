/*
 * Owns one thread per connection: the thread waits for its file's turn through OpenFiles, opens
 * the connection, then runs queued tasks one at a time with the connection, or with nullptr after
 * a failed open. The queue, stopping_ and ended_ share mu_ and cv_ with post() and stop(). After
 * stop() the thread still runs every queued task, then closes the connection, sets ended_, and
 * hands any task queued in between nullptr. Once ended_ is set, post() runs tasks on the caller's
 * thread.
 */
#include "connection_worker.hpp"

#include <utility>

#include "zarn/base/thread_name.hpp"

namespace zarn::db::detail {
namespace {

void name_thread(std::uint64_t number) {
  base::set_thread_name("sqlite-worker-" + std::to_string(number));
}

}  // namespace

ConnectionWorker::ConnectionWorker(std::string path, ConnectionSettings settings,
                                   std::optional<FileIdentity> same_file, std::uint64_t number,
                                   FileTurn turn)
    : created_at_(std::chrono::steady_clock::now()),
      file_number_(turn.file_number),
      writes_(!same_file.has_value()),
      open_files_(turn.open_files),
      thread_([this, path = std::move(path), settings, same_file = std::move(same_file), number,
               turn = std::move(turn)]() mutable {
        // run takes same_file and turn by reference; they live in this closure, which the thread
        // keeps until run returns.
        run(std::move(path), settings, same_file, number, turn);
      }) {}

ConnectionWorker::~ConnectionWorker() {
  // stop() lets the thread run every queued task first, so the join waits for all of them.
  stop();
  if (thread_.joinable()) thread_.join();
}

void ConnectionWorker::post(ConnectionTask task) {
  {
    std::lock_guard lock(mu_);
    if (!ended_) {
      tasks_.push_back(std::move(task));
      cv_.notify_one();
      return;
    }
  }
  // Runs outside mu_, so a task that posts again or calls stop() cannot deadlock.
  task(nullptr);
}

void ConnectionWorker::stop() {
  // Cleared before taking mu_, so usable() turns false at once while the thread is still running
  // queued tasks.
  usable_.store(false, std::memory_order_release);
  std::lock_guard lock(mu_);
  stopping_ = true;
  cv_.notify_one();
}

SqlError ConnectionWorker::failure() const {
  // failure_ stays empty after a successful open, so a nullptr seen then comes from a stopped
  // worker.
  return failure_ ? *failure_ : SqlError::worker_crashed();
}

void ConnectionWorker::close_connection() {
  usable_.store(false, std::memory_order_release);
  // A second call returns here, so OpenFiles::closed counts each open connection once, even when a
  // task and run both close it.
  if (conn_ == nullptr) return;
  conn_.reset();
  // Dropping the count may let connections to later file numbers begin opening.
  if (open_files_ != nullptr) open_files_->closed(file_number_);
}

void ConnectionWorker::fail(SqlError error) {
  failure_ = std::move(error);
  usable_.store(false, std::memory_order_release);
}

void ConnectionWorker::run(std::string path, ConnectionSettings settings,
                           const std::optional<FileIdentity>& same_file, std::uint64_t number,
                           const FileTurn& turn) {
  name_thread(number);
  OpenFiles* const files = open_files_.get();
  const bool my_turn = files == nullptr || files->begin_open(turn.file_number, turn.wait_until);
  if (!my_turn) {
    fail(SqlError::pool_timed_out());
  } else if (auto opened = Connection::open(path, settings, same_file ? &*same_file : nullptr)) {
    conn_ = std::move(*opened);
  } else {
    if (same_file) {
      const std::optional<FileIdentity> now = file_now(same_file->file);
      // Only a different file at the path sets this; a deleted file, where now is nullopt, leaves
      // it false.
      file_changed_ = now && !same_identity(*now, *same_file);
    }
    fail(std::move(opened).error());
  }
  // Pairs only with a begin_open that returned true, and counts the connection as open only when
  // conn_ was set.
  if (files != nullptr && my_turn) files->end_open(turn.file_number, conn_ != nullptr);
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    // Reached only when stopping_ is set and the queue is empty, so stop() never drops queued
    // tasks.
    if (tasks_.empty()) break;
    ConnectionTask task = std::move(tasks_.front());
    tasks_.pop_front();
    // Released while the task runs, so post() on other threads is not blocked.
    lock.unlock();
    task(conn_.get());
    // Destroys the task and whatever it captured before retaking mu_.
    task = nullptr;
    lock.lock();
  }
  lock.unlock();
  close_connection();
  lock.lock();
  // Set under the same lock post() checks, so each task either lands in late or runs at once in
  // post().
  ended_ = true;
  // Tasks queued after the last one ran get the answer for a worker that has gone.
  std::deque<ConnectionTask> late = std::move(tasks_);
  // Leaves the moved-from deque in a known empty state.
  tasks_.clear();
  lock.unlock();
  for (auto& task : late) task(nullptr);
}

}  // namespace zarn::db::detail
