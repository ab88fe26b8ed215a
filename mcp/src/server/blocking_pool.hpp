#pragma once
// A small pool of threads for blocking calls (reads of standard input, writes to standard
// output) that coroutines await without blocking their event loop. Threads are started on
// demand, up to a limit, so a call that blocks for long never starves the next one.
//
// Thread safety: run() and submit() may be called from any thread. The destructor waits for
// queued calls and idle threads; a thread still inside a call (a read of standard input cannot
// be cancelled) is left to finish on its own and then exits without touching the pool.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/post_from_thread.hpp"

namespace zarn::mcp {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 4);
  ~BlockingPool();

  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // The pool of the process. It is never destroyed, so the process may exit while one of its
  // threads is blocked in a read.
  [[nodiscard]] static BlockingPool& process_pool();

  // Runs `task` on a pool thread.
  void submit(std::move_only_function<void()> task);

  // Runs `fn` on a pool thread and resumes the awaiting coroutine on its own executor with the
  // result. `fn` must not throw. Build a capturing lambda as a named variable before the
  // co_await: g++ 12 destroys such a temporary of a co_await expression twice.
  template <typename R>
  [[nodiscard]] boost::asio::awaitable<R> run(std::move_only_function<R()> fn) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(R)>(
        [this](auto handler, std::move_only_function<R()> f) {
          submit([handler = std::move(handler), f = std::move(f)]() mutable {
            R result = f();
            auto executor = boost::asio::get_associated_executor(handler);
            detail::post_from_thread(
                executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                  std::move(handler)(std::move(result));
                });
          });
        },
        boost::asio::use_awaitable, std::move(fn));
  }

 private:
  struct State;
  static void worker(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace zarn::mcp
