#include "async/write_queue.hpp"

#include <sys/uio.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/async_event.hpp"
#include "async/post_from_thread.hpp"
#include "zarn/log/fd_write.hpp"

namespace zarn::mcp {

struct WriteQueue::State {
  Options options;
  AsyncEvent ended;  // set by the writer as it returns

  // State below is protected by mutex.
  std::mutex mutex;
  std::condition_variable wake;  // bytes were queued, or the queue was closed
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;  // in `queue` and in the batch being written
  bool closed = false;
  bool failed = false;
  std::vector<std::move_only_function<void()>> room_waiters;

  bool has_room() const { return queued_bytes <= options.room || failed || closed; }
};

WriteQueue::WriteQueue(int fd, BlockingPool& pool, Options options)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  pool.submit([state = state_, fd] { write_loop(state, fd); });
}

WriteQueue::~WriteQueue() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->wake.notify_one();
}

bool WriteQueue::push(std::string bytes) {
  std::lock_guard lock(state_->mutex);
  if (state_->failed || state_->closed) return false;
  state_->queued_bytes += bytes.size();
  state_->queue.push_back(std::move(bytes));
  // The writer sleeps only when the queue is empty, so only the first item needs a wake-up.
  if (state_->queue.size() == 1) state_->wake.notify_one();
  return true;
}

bool WriteQueue::failed() const {
  std::lock_guard lock(state_->mutex);
  return state_->failed;
}

bool WriteQueue::has_room() const {
  std::lock_guard lock(state_->mutex);
  return state_->has_room();
}

boost::asio::awaitable<void> WriteQueue::wait_for_room() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->has_room()) co_return;
  }
  // Named, not written inside the co_await: g++ 12 destroys a capturing lambda temporary of a
  // co_await expression twice.
  auto park_until_room = [state = state_](auto handler) {
    std::unique_lock lock(state->mutex);
    if (state->has_room()) {
      lock.unlock();
      detail::resume_from_thread(std::move(handler));
      return;
    }
    state->room_waiters.push_back(detail::park(std::move(handler)));
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      std::move(park_until_room), boost::asio::use_awaitable);
}

boost::asio::awaitable<void> WriteQueue::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->wake.notify_one();
  }
  co_await state_->ended.wait();
}

void WriteQueue::write_loop(std::shared_ptr<State> state, int fd) {
  std::deque<std::string> batch;
  std::vector<iovec> pieces;
  std::vector<std::move_only_function<void()>> waiters;
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return !state->queue.empty() || state->closed; });
    if (state->queue.empty()) break;  // closed, and everything written
    batch.swap(state->queue);
    lock.unlock();

    std::size_t bytes = 0;
    pieces.clear();
    for (std::string& item : batch) {
      pieces.push_back({item.data(), item.size()});
      bytes += item.size();
    }
    bool failed_now = false;
    if (!state->failed && log::write_fully(fd, pieces) != 0) failed_now = true;
    if (failed_now) {
      if (state->options.on_failed) state->options.on_failed();
    } else if (!state->failed && state->options.on_written) {
      state->options.on_written(batch.size());
    }
    batch.clear();

    lock.lock();
    if (failed_now) {
      // What is still queued is dropped as well, and so is whatever comes later.
      state->failed = true;
      state->queue.clear();
      state->queued_bytes = 0;
    } else {
      state->queued_bytes -= bytes;
    }
    if (state->has_room()) waiters.swap(state->room_waiters);
    if (!waiters.empty()) {
      lock.unlock();
      for (auto& resume : waiters) resume();
      waiters.clear();
      lock.lock();
    }
  }
  // Whoever still waits for room would wait for ever.
  waiters.swap(state->room_waiters);
  lock.unlock();
  for (auto& resume : waiters) resume();
  state->ended.set();
}

}  // namespace zarn::mcp
