#pragma once
// The asynchronous runtime: worker threads, each running an io_context of its own, for spawned
// work (HTTP connections), and the main thread's own io_context, on which the main routine runs
// to completion. Built once, in main.

#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace zarn::mcp {

inline constexpr std::string_view kWorkerThreadsVariable = "ZARN_MCP_WORKER_THREADS";

// Reads a count from the value of the environment variable `variable`: valid UTF-8, decimal
// digits with an optional leading "+", no overflow, greater than 0. The error is the whole abort
// message, naming the variable.
[[nodiscard]] std::expected<std::size_t, std::string> parse_positive_count(
    std::string_view variable, std::string_view value);
// parse_positive_count() for ZARN_MCP_WORKER_THREADS.
[[nodiscard]] std::expected<std::size_t, std::string> parse_worker_count(std::string_view value);

// ZARN_MCP_WORKER_THREADS when set, else the number of online processors, else 1. A bad value
// panics (prints the reason and aborts).
[[nodiscard]] std::size_t worker_count_from_environment();

class Runtime {
 public:
  // A runtime of `worker_threads` (> 0) threads named "worker-N", started when they are first
  // needed: a run that spawns nothing (stdio, live mode) pays nothing for them. Panics with
  // "Failed building the Runtime" and the cause when the contexts or threads cannot be made.
  explicit Runtime(std::size_t worker_threads);
  // Stops the workers' contexts, abandoning whatever is still queued there, joins the workers
  // and waits for other threads' posts in flight before the contexts go.
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts the worker threads, once, each one's event loop made first, so that no socket or
  // timer made later on a worker needs descriptors for a loop. Loops are made while they keep
  // half the descriptor limit free (the first one always); a worker left without one, for that
  // or for want of descriptors, is left out of the turns (logged as a WARN). The error, when no
  // worker has a loop, says why. Thread-safe; later calls give the first one's outcome.
  [[nodiscard]] std::expected<void, std::string> start_workers();
  // Where spawned work runs: each call the next serving worker's context, in turn. A task
  // spawned there stays on that one thread, so the tasks of different workers share no lock.
  // Starts the workers on the first call; panics when no worker has an event loop. Valid while
  // the Runtime lives. Thread-safe.
  [[nodiscard]] boost::asio::io_context::executor_type worker_executor();
  // The executor of every worker that worker_executor() deals out, once each, in their order.
  // Starts the workers and panics as it does. Valid while the Runtime lives. Thread-safe.
  [[nodiscard]] std::vector<boost::asio::io_context::executor_type> worker_executors();
  [[nodiscard]] std::size_t worker_count() const noexcept { return worker_count_; }

  // Runs `task` on the calling thread's context until it completes and returns its result;
  // other work left on that context is not waited for. An exception that escapes `task` is
  // rethrown here. Call from one thread at a time.
  template <typename T>
  T block_on(boost::asio::awaitable<T> task);

 private:
  struct Worker {
    boost::asio::io_context context{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard =
        boost::asio::make_work_guard(context);
    std::thread thread;
  };

  // start_workers(), panicking when no worker has an event loop.
  void start_workers_or_panic();
  // Makes the reactor of `context` (its epoll, eventfd and timerfd descriptors); the error says
  // why it could not be made. A failed attempt leaves no descriptor open.
  [[nodiscard]] static std::expected<void, std::string> make_event_loop(
      boost::asio::io_context& context);
  // Runs a worker's context on the calling thread until it is stopped.
  static void run_worker(boost::asio::io_context& context);

  // Work queued on the workers' contexts may hold the main context's executor (a task spawned
  // from the main routine keeps it busy until its completion runs there), so the main context is
  // declared first and outlives the workers' ones.
  boost::asio::io_context main_;
  std::size_t worker_count_;
  std::once_flag workers_started_;
  std::vector<std::unique_ptr<Worker>> workers_;  // made once, under workers_started_
  std::vector<Worker*> serving_;                  // those with an event loop; made with workers_
  std::string no_worker_serves_;  // why serving_ is empty, when it is; made with workers_
  std::atomic<std::size_t> next_worker_{0};
};

template <typename T>
T Runtime::block_on(boost::asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr failure;
  bool done = false;
  // The guard keeps run_one() waiting while the task awaits work completed elsewhere.
  auto guard = boost::asio::make_work_guard(main_);
  boost::asio::co_spawn(main_, std::move(task), [&](std::exception_ptr error, T value) {
    if (error) {
      failure = std::move(error);
    } else {
      result.emplace(std::move(value));
    }
    done = true;
  });
  main_.restart();
  while (!done && main_.run_one() != 0) {
  }
  if (failure) std::rethrow_exception(failure);
  if (!result) throw std::runtime_error("the main context stopped before the task completed");
  return std::move(*result);
}

}  // namespace zarn::mcp
