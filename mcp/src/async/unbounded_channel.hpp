#pragma once
// An unbounded first-in-first-out channel with any number of senders and one receiver, for
// handing frames from one thread's coroutine to another's. send() never waits. The channel
// closes when the receiver is released (later sends fail) or when the last sender is released
// (the receiver sees the end once the queue is empty). Senders and the receiver may live on
// different threads; one receiver object must not be awaited by two coroutines at once.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/post_from_thread.hpp"

namespace zarn::mcp {

namespace detail {

template <typename T>
struct ChannelState {
  // State below is protected by mutex.
  std::mutex mutex;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_open = true;
  // Resumes the parked receiver; set only while the receiver waits.
  std::move_only_function<void()> waiter;
};

}  // namespace detail

template <typename T>
class UnboundedReceiver;

template <typename T>
class UnboundedSender {
 public:
  UnboundedSender() = default;
  UnboundedSender(const UnboundedSender& other) : state_(other.state_) { acquire(); }
  UnboundedSender(UnboundedSender&& other) noexcept : state_(std::move(other.state_)) {}
  UnboundedSender& operator=(UnboundedSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~UnboundedSender() { reset(); }

  // Queues `value`. Returns false, dropping the value, when the receiver has been released or
  // this handle has been reset.
  bool send(T value) const {
    if (!state_) return false;
    std::move_only_function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_open) return false;
      state_->queue.push_back(std::move(value));
      wake = std::move(state_->waiter);
      state_->waiter = nullptr;
    }
    if (wake) wake();
    return true;
  }

  // Releases this handle now; the last release closes the channel for the receiver.
  void reset() {
    if (!state_) return;
    std::move_only_function<void()> wake;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        wake = std::move(state_->waiter);
        state_->waiter = nullptr;
      }
    }
    state_.reset();
    if (wake) wake();
  }

  [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

 private:
  template <typename U>
  friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> make_unbounded_channel();

  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {
    acquire();
  }
  void acquire() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class UnboundedReceiver {
 public:
  UnboundedReceiver(UnboundedReceiver&&) noexcept = default;
  UnboundedReceiver& operator=(UnboundedReceiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  UnboundedReceiver(const UnboundedReceiver&) = delete;
  UnboundedReceiver& operator=(const UnboundedReceiver&) = delete;
  ~UnboundedReceiver() { close(); }

  // The next value, or nullopt once every sender is released and the queue is empty. Resumes on
  // the awaiting coroutine's executor.
  [[nodiscard]] boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      std::optional<T> value;
      bool ended = false;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
          value.emplace(std::move(state_->queue.front()));
          state_->queue.pop_front();
        } else {
          ended = state_->senders == 0;
        }
      }
      if (value || ended) co_return value;
      co_await park();
    }
  }

 private:
  template <typename U>
  friend std::pair<UnboundedSender<U>, UnboundedReceiver<U>> make_unbounded_channel();

  explicit UnboundedReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}

  // Waits until a value is queued or the last sender is released.
  boost::asio::awaitable<void> park() {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        [state = state_](auto handler) {
          std::unique_lock lock(state->mutex);
          if (!state->queue.empty() || state->senders == 0) {
            lock.unlock();
            detail::resume_from_thread(std::move(handler));
            return;
          }
          state->waiter = [handler = std::move(handler)]() mutable {
            detail::resume_from_thread(std::move(handler));
          };
        },
        boost::asio::use_awaitable);
  }

  // Drops what is still queued; later sends fail.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
[[nodiscard]] std::pair<UnboundedSender<T>, UnboundedReceiver<T>> make_unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {UnboundedSender<T>(state), UnboundedReceiver<T>(state)};
}

}  // namespace zarn::mcp
