#include "main/runtime.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include "io/descriptors.hpp"
#include "io/io_error.hpp"
#include "io/post_from_thread.hpp"
#include "zarn/base/check.hpp"
#include "zarn/base/thread_name.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp";

// Descriptors an event loop holds: its epoll, eventfd and timerfd.
constexpr std::size_t kLoopDescriptors = 3;

// How many descriptors the workers' event loops may take together: what is free above half the
// process's limit, the other half being the connections' and the database's. Unbounded when
// the limit or the open descriptors cannot be read.
std::size_t descriptors_for_event_loops() {
  const std::optional<std::size_t> limit = descriptor_limit();
  const std::optional<std::size_t> free = free_descriptors();
  if (!limit || !free) return std::numeric_limits<std::size_t>::max();
  const std::size_t kept_free = *limit - *limit / 2;
  return *free > kept_free ? *free - kept_free : 0;
}

std::string not_a_number(std::string_view variable, std::string_view value,
                         std::string_view reason) {
  return std::string(variable) + " must be a number, got \"" + std::string(value) +
         "\": " + std::string(reason);
}

}  // namespace

std::expected<std::size_t, std::string> parse_positive_count(std::string_view variable,
                                                             std::string_view value) {
  if (!base::is_valid_utf8(value)) {
    return std::unexpected(std::string(variable) + " must be valid UTF-8 text");
  }
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected(not_a_number(variable, value, "no digits"));
  std::size_t count = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(not_a_number(variable, value, "invalid digit"));
    auto digit = static_cast<std::size_t>(c - '0');
    if (count > (kMax - digit) / 10) {
      return std::unexpected(not_a_number(variable, value, "number too large"));
    }
    count = count * 10 + digit;
  }
  if (count == 0) return std::unexpected(std::string(variable) + " cannot be 0");
  return count;
}

std::expected<std::size_t, std::string> parse_worker_count(std::string_view value) {
  return parse_positive_count(kWorkerThreadsVariable, value);
}

std::size_t worker_count_from_environment() {
  if (const char* value = std::getenv(std::string(kWorkerThreadsVariable).c_str())) {
    auto count = parse_worker_count(value);
    if (!count) ZARN_PANIC(count.error());
    return *count;
  }
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

Runtime::Runtime(std::size_t worker_threads) try : main_(1), worker_count_(worker_threads) {
  ZARN_CHECK(worker_threads > 0, "the runtime needs at least one worker thread");
} catch (const std::exception& e) {
  ZARN_PANIC(std::string("Failed building the Runtime: ") + e.what());
}

std::expected<void, std::string> Runtime::start_workers() {
  std::call_once(workers_started_, [this] {
    std::string missing_loop;
    std::size_t room = descriptors_for_event_loops();
    try {
      workers_.reserve(worker_count_);
      for (std::size_t i = 0; i < worker_count_; ++i) {
        auto& worker = workers_.emplace_back(std::make_unique<Worker>());
        // The first loop is made whatever the room: without one nothing can be served.
        std::expected<void, std::string> made =
            i == 0 || room >= kLoopDescriptors
                ? make_event_loop(worker->context)
                : std::unexpected(std::string("too few descriptors to keep half the limit free"));
        if (made) {
          serving_.push_back(worker.get());
          room -= std::min(room, kLoopDescriptors);
        } else if (missing_loop.empty()) {
          missing_loop = made.error();
        }
        worker->thread = std::thread([&context = worker->context, i] {
          base::set_thread_name("worker-" + std::to_string(i));
          run_worker(context);
        });
      }
    } catch (const std::exception& e) {
      ZARN_PANIC(std::string("Failed building the Runtime: ") + e.what());
    }
    if (serving_.empty()) {
      no_worker_serves_ = "no worker has an event loop: " + missing_loop;
    } else if (serving_.size() < workers_.size()) {
      ZARN_LOG(kWarn, kTarget, "workers left without an event loop",
               log::integer("workers", static_cast<std::int64_t>(workers_.size())),
               log::integer("serving", static_cast<std::int64_t>(serving_.size())),
               log::display("error", missing_loop));
    }
  });
  if (serving_.empty()) return std::unexpected(no_worker_serves_);
  return {};
}

void Runtime::start_workers_or_panic() {
  if (auto started = start_workers(); !started) {
    ZARN_PANIC("Failed building the Runtime: " + started.error());
  }
}

boost::asio::io_context::executor_type Runtime::worker_executor() {
  start_workers_or_panic();
  const std::size_t turn = next_worker_.fetch_add(1, std::memory_order_relaxed);
  return serving_[turn % serving_.size()]->context.get_executor();
}

std::vector<boost::asio::io_context::executor_type> Runtime::worker_executors() {
  start_workers_or_panic();
  std::vector<boost::asio::io_context::executor_type> executors;
  executors.reserve(serving_.size());
  for (Worker* worker : serving_) executors.push_back(worker->context.get_executor());
  return executors;
}

std::expected<void, std::string> Runtime::make_event_loop(boost::asio::io_context& context) {
  try {
    // A timer's service makes the context's reactor, which every socket and timer shares.
    boost::asio::steady_timer timer(context);
  } catch (const boost::system::system_error& e) {
    return std::unexpected(IoError::from_error_code(e.code()).message());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

void Runtime::run_worker(boost::asio::io_context& context) {
  // An exception thrown by a handler leaves run() on this thread alone; the task whose handler
  // threw is abandoned (its frames are destroyed with their sockets) and the thread serves on.
  // Spawned tasks catch their own exceptions; this is the net under the work that libraries do
  // between a task's suspension points.
  for (;;) {
    try {
      context.run();
      return;
    } catch (const std::exception& e) {
      ZARN_LOG(kWarn, kTarget, "exception escaped a worker task", log::display("error", e.what()));
    } catch (...) {
      ZARN_LOG(kWarn, kTarget, "exception escaped a worker task",
               log::display("error", "unknown exception"));
    }
  }
}

Runtime::~Runtime() {
  for (auto& worker : workers_) {
    worker->guard.reset();
    worker->context.stop();
  }
  for (auto& worker : workers_) worker->thread.join();
  // A pool thread may still be inside the post that completed the main routine.
  wait_for_posts_in_flight();
}

}  // namespace zarn::mcp
