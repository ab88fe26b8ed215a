#include "io/blocking_pool.hpp"

#include <thread>

namespace zarn::mcp {

// Shared by the pool object and its threads, so that a thread that outlives the pool (stuck in
// a call) still has valid state to return to.
struct BlockingPool::State {
  std::size_t max_threads;

  // State below is protected by mutex.
  std::mutex mutex;
  std::condition_variable wake;      // a task was queued, or the pool is stopping
  std::condition_variable finished;  // a thread exited
  std::deque<std::move_only_function<void()>> queue;
  std::size_t threads = 0;  // live threads
  std::size_t idle = 0;     // live threads waiting for a task
  bool stopping = false;
};

BlockingPool::BlockingPool(std::size_t max_threads) : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  // Every queued task still runs. A thread that is inside a task when the queue runs dry is not
  // waited for: it may be blocked for good in a read.
  state_->finished.wait(lock, [&] { return state_->queue.empty() && state_->idle == 0; });
}

BlockingPool& BlockingPool::process_pool() {
  static BlockingPool* pool = new BlockingPool(8);  // never destroyed; see the header
  return *pool;
}

void BlockingPool::submit(std::move_only_function<void()> task) {
  bool spawn = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(task));
    // Start a thread when the idle ones cannot take every queued task at once.
    if (state_->queue.size() > state_->idle && state_->threads < state_->max_threads) {
      ++state_->threads;
      spawn = true;
    } else {
      state_->wake.notify_one();
    }
  }
  if (spawn) std::thread(worker, state_).detach();
}

void BlockingPool::worker(std::shared_ptr<State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      auto task = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // release what the task holds before taking the lock again
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    state->wake.wait(lock, [&] { return !state->queue.empty() || state->stopping; });
    --state->idle;
  }
  --state->threads;
  state->finished.notify_all();
}

}  // namespace zarn::mcp
