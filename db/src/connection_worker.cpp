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
                                   std::optional<FileIdentity> same_file, std::uint64_t number)
    : created_at_(std::chrono::steady_clock::now()),
      thread_([this, path = std::move(path), settings, same_file = std::move(same_file),
               number]() mutable { run(std::move(path), settings, same_file, number); }) {}

ConnectionWorker::~ConnectionWorker() {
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
  task(nullptr);
}

void ConnectionWorker::stop() {
  usable_.store(false, std::memory_order_release);
  std::lock_guard lock(mu_);
  stopping_ = true;
  cv_.notify_one();
}

SqlError ConnectionWorker::failure() const {
  return failure_ ? *failure_ : SqlError::worker_crashed();
}

void ConnectionWorker::fail(SqlError error) {
  failure_ = std::move(error);
  usable_.store(false, std::memory_order_release);
}

void ConnectionWorker::run(std::string path, ConnectionSettings settings,
                           const std::optional<FileIdentity>& same_file, std::uint64_t number) {
  name_thread(number);
  std::unique_ptr<Connection> conn;
  if (auto opened = Connection::open(path, settings, same_file ? &*same_file : nullptr)) {
    conn = std::move(*opened);
  } else {
    fail(std::move(opened).error());
  }
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) break;
    ConnectionTask task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    // A file deleted or replaced since the connection opened is not served; the connection
    // closes, and its place in the pool goes to a new one when this one is given back.
    if (conn != nullptr) {
      if (auto same = check_same_file(conn->file()); !same) {
        fail(std::move(same).error());
        conn.reset();
      }
    }
    task(conn.get());
    task = nullptr;
    lock.lock();
  }
  lock.unlock();
  conn.reset();
  lock.lock();
  ended_ = true;
  // Tasks queued after the last check get the answer for a worker that has gone.
  std::deque<ConnectionTask> late = std::move(tasks_);
  tasks_.clear();
  lock.unlock();
  for (auto& task : late) task(nullptr);
}

}  // namespace zarn::db::detail
