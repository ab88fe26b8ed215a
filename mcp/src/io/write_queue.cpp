#include "io/write_queue.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "io/async_event.hpp"
#include "io/post_from_thread.hpp"
#include "zarn/base/fd_write.hpp"

namespace zarn::mcp {

// Small enough that a descriptor which polls writable takes it whole at once (PIPE_BUF).
constexpr std::size_t kSmallItem = 4096;

// Whether `fd` takes `size` bytes at once, without waiting: an item up to kSmallItem when it
// polls writable; a larger one only on an empty pipe that holds that much. A pipe fills by
// pages, so the free bytes of one in use do not say what fits.
bool takes_at_once(int fd, bool is_pipe, std::size_t size) {
  if (size <= kSmallItem) {
    pollfd ready{fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
  }
#ifdef F_GETPIPE_SZ
  int queued = 0;
  if (!is_pipe || ::ioctl(fd, FIONREAD, &queued) != 0 || queued != 0) return false;
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  return capacity > 0 && static_cast<std::size_t>(capacity) >= size;
#else
  (void)is_pipe;
  return false;
#endif
}

// Writes `pieces` whole, one writev after another, reporting to `on_written` the pieces each one
// finished, as soon as it returns: a piece counts as written once it is, not when the batch is
// done, and a failed write leaves those before it reported. 0, or the error number of the
// failed write.
int write_reporting(int fd, std::span<iovec> pieces,
                    const std::function<void(std::size_t)>& on_written,
                    std::atomic<std::uint64_t>* written) {
  while (!pieces.empty()) {
    const std::size_t before = pieces.size();
    const int err = base::write_once(fd, pieces, written);
    if (pieces.size() < before && on_written) on_written(before - pieces.size());
    if (err != 0) return err;
  }
  return 0;
}

struct WriteQueue::State {
  Options options;
  int fd = -1;
  bool is_pipe = false;
  AsyncEvent ended;  // set by the writer as it returns
  std::atomic<std::uint64_t> written{0};

  // State below is protected by mutex.
  std::mutex mutex;
  std::condition_variable wake;  // bytes were queued, or the queue was closed
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;  // in `queue` and in the batch being written
  bool closed = false;
  bool failed = false;
  bool writing = false;  // a batch is being written, by the writer or by push()
  Waiters room_waiters;
  Waiters idle_waiters;  // wait for `writing` to end

  bool has_room() const { return queued_bytes <= options.room || failed || closed; }
  static bool room(const State& state) { return state.has_room(); }
  static bool idle(const State& state) { return !state.writing; }
};

WriteQueue::WriteQueue(int fd, BlockingPool& pool, Options options)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->fd = fd;
  struct stat status{};
  state_->is_pipe = ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
  pool.submit([state = state_] { write_loop(state); });
}

WriteQueue::~WriteQueue() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->wake.notify_one();
}

bool WriteQueue::push(std::string bytes) {
  std::lock_guard lock(state_->mutex);
  return queue_locked(*state_, std::move(bytes));
}

bool WriteQueue::queue_locked(State& state, std::string bytes) {
  if (state.failed || state.closed) return false;
  state.queued_bytes += bytes.size();
  state.queue.push_back(std::move(bytes));
  // The writer sleeps only while the queue is empty, so the first item wakes it.
  if (state.queue.size() == 1 && !state.writing) state.wake.notify_one();
  return true;
}

bool WriteQueue::write_or_push(std::string bytes) {
  State& state = *state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.failed || state.closed || !state.queue.empty() || state.writing) {
      return queue_locked(state, std::move(bytes));
    }
    state.writing = true;
  }

  const bool writable = takes_at_once(state.fd, state.is_pipe, bytes.size());
  iovec piece{bytes.data(), bytes.size()};
  const bool failed_now =
      writable && write_reporting(state.fd, std::span(&piece, 1), state.options.on_written,
                                  &state.written) != 0;
  if (failed_now && state.options.on_failed) state.options.on_failed();

  std::unique_lock lock(state.mutex);
  state.writing = false;
  Waiters idle;
  idle.swap(state.idle_waiters);
  if (failed_now) {
    state.failed = true;
    state.queue.clear();
    state.queued_bytes = 0;
  } else if (!writable) {
    // The writer takes it, ahead of whatever was queued meanwhile.
    state.queued_bytes += bytes.size();
    state.queue.push_front(std::move(bytes));
  }
  if (!state.queue.empty() || state.closed) state.wake.notify_one();
  lock.unlock();
  for (auto& resume : idle) resume();
  return true;
}

std::uint64_t WriteQueue::written_bytes() const {
  return state_->written.load(std::memory_order_relaxed);
}

bool WriteQueue::has_room() const {
  std::lock_guard lock(state_->mutex);
  return state_->has_room();
}

boost::asio::awaitable<void> WriteQueue::wait_for_room() {
  return wait_until(state_, &State::room, &State::room_waiters);
}

boost::asio::awaitable<void> WriteQueue::wait_for_idle() {
  return wait_until(state_, &State::idle, &State::idle_waiters);
}

boost::asio::awaitable<void> WriteQueue::wait_until(std::shared_ptr<State> state,
                                                    bool (*ready)(const State&),
                                                    Waiters State::* waiters) {
  {
    std::lock_guard lock(state->mutex);
    if (ready(*state)) co_return;
  }
  // Named, not written inside the co_await: g++ 12 destroys a capturing lambda temporary of a
  // co_await expression twice.
  auto park_until_ready = [state, ready, waiters](auto handler) {
    std::unique_lock lock(state->mutex);
    if (ready(*state)) {
      lock.unlock();
      detail::resume_from_thread(std::move(handler));
      return;
    }
    ((*state).*waiters).push_back(detail::park(std::move(handler)));
  };
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      std::move(park_until_ready), boost::asio::use_awaitable);
}

boost::asio::awaitable<void> WriteQueue::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->wake.notify_one();
  }
  co_await state_->ended.wait();
}

void WriteQueue::write_loop(std::shared_ptr<State> state) {
  std::deque<std::string> batch;
  std::vector<iovec> pieces;
  Waiters waiters;
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock,
                     [&] { return !state->writing && (!state->queue.empty() || state->closed); });
    if (state->queue.empty()) break;  // closed, and everything written
    batch.swap(state->queue);
    state->writing = true;
    lock.unlock();

    std::size_t bytes = 0;
    pieces.clear();
    for (std::string& item : batch) {
      pieces.push_back({item.data(), item.size()});
      bytes += item.size();
    }
    // No batch follows a failure: the queue is emptied then and takes nothing more.
    const bool failed_now =
        write_reporting(state->fd, pieces, state->options.on_written, &state->written) != 0;
    if (failed_now && state->options.on_failed) state->options.on_failed();
    batch.clear();

    lock.lock();
    state->writing = false;
    if (failed_now) {
      // What is still queued is dropped as well, and so is whatever comes later.
      state->failed = true;
      state->queue.clear();
      state->queued_bytes = 0;
    } else {
      state->queued_bytes -= bytes;
    }
    if (state->has_room()) waiters.swap(state->room_waiters);
    for (auto& resume : state->idle_waiters) waiters.push_back(std::move(resume));
    state->idle_waiters.clear();
    if (!waiters.empty()) {
      lock.unlock();
      for (auto& resume : waiters) resume();
      waiters.clear();
      lock.lock();
    }
  }
  // Whoever still waits would wait for ever.
  waiters.swap(state->room_waiters);
  for (auto& resume : state->idle_waiters) waiters.push_back(std::move(resume));
  state->idle_waiters.clear();
  lock.unlock();
  for (auto& resume : waiters) resume();
  state->ended.set();
}

}  // namespace zarn::mcp
