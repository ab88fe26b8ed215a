#pragma once
// A one-shot event that coroutines can await: set() from any thread resumes every waiter on
// its own executor; a wait that starts after set() returns at once.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "io/post_from_thread.hpp"

namespace zarn::mcp {

class AsyncEvent {
 public:
  AsyncEvent() = default;
  AsyncEvent(const AsyncEvent&) = delete;
  AsyncEvent& operator=(const AsyncEvent&) = delete;

  void set() {
    std::vector<std::move_only_function<void()>> waiters;
    {
      std::lock_guard lock(mutex_);
      set_ = true;
      waiters.swap(waiters_);
    }
    for (auto& wake : waiters) wake();
  }

  // The event must outlive the wait.
  [[nodiscard]] boost::asio::awaitable<void> wait() {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (set_) {
            lock.unlock();
            detail::resume_from_thread(std::move(handler));
            return;
          }
          waiters_.push_back(detail::park(std::move(handler)));
        },
        boost::asio::use_awaitable);
  }

 private:
  // State below is protected by mutex_.
  std::mutex mutex_;
  bool set_ = false;
  std::vector<std::move_only_function<void()>> waiters_;
};

}  // namespace zarn::mcp
