#pragma once
// A small pool of threads for blocking calls (reads of standard input, writes to standard
// output) that coroutines await without blocking their event loop. Threads are started on
// demand, up to a limit, so a call that blocks for long never starves the next one.
//
// Thread safety: run(), run_abandonable() and submit() may be called from any thread. The
// destructor waits for queued calls and idle threads; a thread still inside a call (a read of
// standard input cannot be cancelled) is left to finish on its own and then exits without touching
// the pool.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "io/post_from_thread.hpp"

namespace zarn::mcp {

// A blocking call that its caller may give up on; the flag is set once the caller has.
template <typename R>
using AbandonableCall = std::move_only_function<R(const std::atomic<bool>& abandoned)>;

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

  // As run(), except that the awaiting coroutine may give up on the call: cancellation resumes
  // it at once with nullopt, and when the call returns later its result is dropped without
  // touching the coroutine or its executor, which may be gone by then (the process exiting
  // while a read of standard input is still blocked). Whatever the call uses must therefore be
  // owned by it.
  template <typename R>
  [[nodiscard]] boost::asio::awaitable<std::optional<R>> run_abandonable(AbandonableCall<R> call);

 private:
  struct State;
  static void worker(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

template <typename R>
boost::asio::awaitable<std::optional<R>> BlockingPool::run_abandonable(AbandonableCall<R> call) {
  namespace asio = boost::asio;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<R>)>(
      [this](auto handler, AbandonableCall<R> blocking) {
        using Handler = decltype(handler);
        struct Pending {
          std::atomic<bool> abandoned{false};
          std::mutex mutex;
          std::optional<Handler> handler;  // guarded by mutex; taken by whoever completes it
        };
        auto take = [](Pending& p) {
          std::optional<Handler> taken;
          std::lock_guard lock(p.mutex);
          if (p.handler) {
            taken.emplace(std::move(*p.handler));
            p.handler.reset();
          }
          return taken;
        };

        auto pending = std::make_shared<Pending>();
        auto slot = asio::get_associated_cancellation_slot(handler);
        pending->handler.emplace(std::move(handler));
        if (slot.is_connected()) {
          // Runs on the thread that emits the cancellation: the coroutine's own.
          slot.assign([pending, take, slot](asio::cancellation_type type) mutable {
            if (type == asio::cancellation_type::none) return;
            pending->abandoned = true;
            std::optional<Handler> h = take(*pending);
            if (!h) return;  // the call's result is already on its way
            auto executor = asio::get_associated_executor(*h);
            asio::post(executor, [h = std::move(*h), slot]() mutable {
              slot.clear();
              std::move(h)(std::optional<R>());
            });
          });
        }
        submit([pending, take, slot, blocking = std::move(blocking)]() mutable {
          R result = blocking(pending->abandoned);
          std::optional<Handler> h = take(*pending);
          if (!h) return;  // abandoned: nobody waits for this any more
          auto executor = asio::get_associated_executor(*h);
          detail::post_from_thread(executor,
                                   [h = std::move(*h), slot, result = std::move(result)]() mutable {
                                     slot.clear();
                                     std::move(h)(std::optional<R>(std::move(result)));
                                   });
        });
      },
      asio::use_awaitable, std::move(call));
}

}  // namespace zarn::mcp
