#pragma once
// Byte strings written to a file descriptor in the order they are queued, by one writer that
// runs on a thread of the blocking pool: producers never wait for a write, and each time the
// writer wakes it writes everything queued by then in one writev, so a burst costs one wake-up
// rather than one per item. A producer that must not run ahead of the writer waits for room
// while more than a limit of bytes is queued.
//
// Thread safety: every member may be called from any thread; close() once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "io/blocking_pool.hpp"

namespace zarn::mcp {

class WriteQueue {
 public:
  struct Options {
    // Queued bytes above which wait_for_room() waits.
    std::size_t room = std::size_t{64} << 20;
    // Called after each writev that finished items, with how many it wrote whole, on the thread
    // that wrote; a failed write reports the items written whole before it failed.
    std::function<void(std::size_t items)> on_written;
    // Called once, after the first failed write, on the thread that wrote; from then on
    // whatever is queued or pushed is dropped.
    std::function<void()> on_failed;
  };

  // Starts the writer on `pool`, which must outlive it. Does not own `fd`.
  WriteQueue(int fd, BlockingPool& pool, Options options);
  // Closes the queue if close() was not awaited; the writer then ends on its own.
  ~WriteQueue();

  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Queues `bytes`; false (the bytes dropped) once a write has failed or the queue is closed.
  bool push(std::string bytes);
  // As push(), except that `bytes` are written at once on the calling thread when nothing is
  // queued or being written and the descriptor can take them without waiting (a small item
  // when it polls writable, a larger one into an empty pipe that holds it), sparing the writer's
  // wake-up: for an item with nothing else on its heels.
  bool write_or_push(std::string bytes);
  // Bytes handed to the descriptor so far, counted as each write returns (a large batch counts
  // while it is being written).
  [[nodiscard]] std::uint64_t written_bytes() const;
  // Whether wait_for_room() would complete at once.
  [[nodiscard]] bool has_room() const;
  // Completes once at most Options::room bytes are queued (at once when they are), or the
  // writer has failed or ended.
  [[nodiscard]] boost::asio::awaitable<void> wait_for_room();
  // Completes once no write is under way (at once when none is): a write under way has
  // ended, and on_written has been called for what it wrote. Items queued meanwhile may still
  // wait for the writer.
  [[nodiscard]] boost::asio::awaitable<void> wait_for_idle();
  // Takes no more bytes; completes once the writer has written (or dropped) what is queued and
  // ended.
  [[nodiscard]] boost::asio::awaitable<void> close();

 private:
  struct State;
  // push() with the state's mutex held.
  static bool queue_locked(State& state, std::string bytes);
  using Waiters = std::vector<std::move_only_function<void()>>;
  // Completes once `ready` holds, checked under the mutex, at once or when one of `waiters`
  // (a list in the state) is resumed.
  static boost::asio::awaitable<void> wait_until(std::shared_ptr<State> state,
                                                 bool (*ready)(const State&),
                                                 Waiters State::* waiters);
  static void write_loop(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace zarn::mcp
