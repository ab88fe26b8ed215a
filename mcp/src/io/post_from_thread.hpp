#pragma once
// Resuming a coroutine from another thread (a pool thread, the other context's thread).
//
// A thread that posts to a context touches it until its post returns, and the post may already
// have resumed the coroutine whose completion lets the context's owner destroy it. The threads of
// the process's blocking pool are never joined, so whoever destroys a context that they may post
// to first calls wait_for_posts_in_flight().

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace zarn::mcp {

namespace detail {

// Posts from other threads that may still touch their target context.
inline std::atomic<unsigned> posts_in_flight{0};

// Counts one post in flight while it lives.
class PostInFlight {
 public:
  PostInFlight() noexcept { posts_in_flight.fetch_add(1, std::memory_order_relaxed); }
  ~PostInFlight() { posts_in_flight.fetch_sub(1, std::memory_order_release); }
  PostInFlight(const PostInFlight&) = delete;
  PostInFlight& operator=(const PostInFlight&) = delete;
};

// Posts `fn` to `executor`. The executor's context counts as busy until post() has returned, so
// that the thread driving it cannot see its work run out, return from run() and destroy the
// context while this thread is still inside post() signalling it.
template <typename Executor, typename Fn>
void post_from_thread(const Executor& executor, Fn&& fn) {
  PostInFlight in_flight;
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
    PostInFlight in_flight;
    auto executor = busy.get_executor();
    boost::asio::post(executor, std::move(handler));
    busy.reset();
  };
}

}  // namespace detail

// Returns once no other thread is inside a post to a context: the resumed coroutines may have
// finished, but the threads that resumed them are done touching their contexts.
inline void wait_for_posts_in_flight() {
  while (detail::posts_in_flight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

}  // namespace zarn::mcp
