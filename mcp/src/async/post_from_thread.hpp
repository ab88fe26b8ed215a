#pragma once
// Resuming a coroutine from another thread (a pool thread, the other context's thread).

#include <functional>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace zarn::mcp::detail {

// Posts `fn` to `executor`. The executor's context counts as busy until post() has returned, so
// that the thread driving it cannot see its work run out, return from run() and destroy the
// context while this thread is still inside post() signalling it.
template <typename Executor, typename Fn>
void post_from_thread(const Executor& executor, Fn&& fn) {
  auto busy = boost::asio::make_work_guard(executor);
  boost::asio::post(executor, std::forward<Fn>(fn));
}

// Posts a completion handler to its own associated executor, as above.
template <typename Handler>
void resume_from_thread(Handler handler) {
  auto executor = boost::asio::get_associated_executor(handler);
  post_from_thread(executor, std::move(handler));
}

// A parked completion handler: a call, from any thread, resumes it on its own executor. Until
// then its executor counts as busy, as for any pending operation, so that the context driving
// the awaiting coroutine keeps running instead of returning from run() and abandoning it.
template <typename Handler>
std::move_only_function<void()> park(Handler handler) {
  auto busy = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
  return [handler = std::move(handler), busy = std::move(busy)]() mutable {
    auto executor = busy.get_executor();
    post_from_thread(executor, std::move(handler));
    busy.reset();
  };
}

}  // namespace zarn::mcp::detail
