#include "main/runtime.hpp"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "io/async_event.hpp"
#include "zarn/testing/log_capture.hpp"

namespace zarn::mcp {
namespace {

struct WorkerCountCase {
  std::string_view value;
  std::optional<std::size_t> count;  // nullopt: rejected
  std::string_view message;          // the whole abort message when rejected
};

TEST(WorkerCountTest, ValidatesTheVariable) {
  const WorkerCountCase cases[] = {
      {"4", 4, ""},
      {"+4", 4, ""},
      {"1", 1, ""},
      {"0004", 4, ""},
      {"18446744073709551615", 18446744073709551615u, ""},
      {"", std::nullopt, "ZARN_MCP_WORKER_THREADS must be a number, got \"\": no digits"},
      {"+", std::nullopt, "ZARN_MCP_WORKER_THREADS must be a number, got \"+\": no digits"},
      {"0", std::nullopt, "ZARN_MCP_WORKER_THREADS cannot be 0"},
      {"+0", std::nullopt, "ZARN_MCP_WORKER_THREADS cannot be 0"},
      {"-1", std::nullopt, "ZARN_MCP_WORKER_THREADS must be a number, got \"-1\": invalid digit"},
      {"four", std::nullopt,
       "ZARN_MCP_WORKER_THREADS must be a number, got \"four\": invalid digit"},
      {" 4", std::nullopt, "ZARN_MCP_WORKER_THREADS must be a number, got \" 4\": invalid digit"},
      {"4 ", std::nullopt, "ZARN_MCP_WORKER_THREADS must be a number, got \"4 \": invalid digit"},
      {"++4", std::nullopt, "ZARN_MCP_WORKER_THREADS must be a number, got \"++4\": invalid digit"},
      {"18446744073709551616", std::nullopt,
       "ZARN_MCP_WORKER_THREADS must be a number, got \"18446744073709551616\": number too large"},
      {"99999999999999999999999", std::nullopt,
       "ZARN_MCP_WORKER_THREADS must be a number, got \"99999999999999999999999\": number too "
       "large"},
      {"4\xFF", std::nullopt, "ZARN_MCP_WORKER_THREADS must be valid UTF-8 text"},
  };
  for (const WorkerCountCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto count = parse_worker_count(c.value);
    ASSERT_EQ(count.has_value(), c.count.has_value());
    if (count) {
      EXPECT_EQ(*count, *c.count);
    } else {
      EXPECT_EQ(count.error(), c.message);
    }
  }
}

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

boost::asio::awaitable<std::thread::id> current_thread() { co_return std::this_thread::get_id(); }

boost::asio::awaitable<int> hop_to_workers(boost::asio::io_context::executor_type workers,
                                           std::thread::id* main_id, std::thread::id* worker_id) {
  *main_id = std::this_thread::get_id();
  *worker_id =
      co_await boost::asio::co_spawn(workers, current_thread(), boost::asio::use_awaitable);
  // Back on the main context after the await.
  EXPECT_EQ(std::this_thread::get_id(), *main_id);
  co_return 42;
}

TEST(RuntimeTest, BlockOnRunsTheTaskOnTheCallingThread) {
  Runtime runtime(3);
  EXPECT_EQ(runtime.worker_count(), 3u);
  std::thread::id main_id;
  std::thread::id worker_id;
  int result = runtime.block_on(hop_to_workers(runtime.worker_executor(), &main_id, &worker_id));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(main_id, std::this_thread::get_id());
  EXPECT_NE(worker_id, std::this_thread::get_id());
}

// Work dealt in turn, and work given to each worker, reaches every worker once.
TEST(RuntimeTest, WorkersAreNamedAndShareTheWork) {
  constexpr std::size_t kWorkers = 4;
  for (const bool each : {false, true}) {
    SCOPED_TRACE(each ? "worker_executors" : "worker_executor");
    std::mutex mutex;
    std::condition_variable all_in;
    std::size_t arrived = 0;
    std::set<std::string> names;
    // Declared after the state its tasks use, so it joins them before that state goes.
    Runtime runtime(kWorkers);
    std::vector<boost::asio::io_context::executor_type> executors;
    if (each) {
      executors = runtime.worker_executors();
    } else {
      for (std::size_t i = 0; i < kWorkers; ++i) executors.push_back(runtime.worker_executor());
    }
    ASSERT_EQ(executors.size(), kWorkers);
    // Each task waits until all have started, so every worker must take one.
    for (const auto& executor : executors) {
      boost::asio::post(executor, [&] {
        std::unique_lock lock(mutex);
        names.insert(thread_name());
        ++arrived;
        all_in.notify_all();
        all_in.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == kWorkers; });
      });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        all_in.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == kWorkers; }));
    EXPECT_EQ(names, (std::set<std::string>{"worker-0", "worker-1", "worker-2", "worker-3"}));
  }
}

boost::asio::awaitable<void> sleep_for_an_hour() {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<int> leave_work_behind(boost::asio::io_context::executor_type workers) {
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor, sleep_for_an_hour(),
                        boost::asio::detached);
  boost::asio::co_spawn(workers, sleep_for_an_hour(), boost::asio::detached);
  co_return 7;
}

// The process ends when the main routine does, whatever else is still pending.
TEST(RuntimeTest, BlockOnAndShutdownDoNotWaitForOtherWork) {
  Runtime runtime(2);
  EXPECT_EQ(runtime.block_on(leave_work_behind(runtime.worker_executor())), 7);
}

boost::asio::awaitable<int> throw_from_task() {
  throw std::runtime_error("task failed");
  co_return 0;
}

// The thread whose post completes the main routine may still be inside that post when the
// routine's result is back: the runtime must not go before the thread is done with its context.
TEST(RuntimeTest, OutlivesTheOtherThreadsPostThatCompletedItsTask) {
  for (int round = 0; round < 2000; ++round) {
    auto event = std::make_shared<AsyncEvent>();
    Runtime runtime(1);
    std::thread([event] { event->set(); }).detach();
    auto wait = [](std::shared_ptr<AsyncEvent> done) -> boost::asio::awaitable<int> {
      co_await done->wait();
      co_return 0;
    };
    EXPECT_EQ(runtime.block_on(wait(event)), 0);
  }
}

TEST(RuntimeTest, BlockOnRethrowsWhatEscapesTheTask) {
  Runtime runtime(1);
  EXPECT_THROW(
      {
        try {
          (void)runtime.block_on(throw_from_task());
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "task failed");
          throw;
        }
      },
      std::runtime_error);
  // The context is usable again afterwards.
  std::thread::id main_id;
  std::thread::id worker_id;
  EXPECT_EQ(runtime.block_on(hop_to_workers(runtime.worker_executor(), &main_id, &worker_id)), 42);
}

// A handler that throws on a worker thread (as a library may, between a task's suspension
// points) abandons that work alone: the worker logs it and goes on serving.
TEST(RuntimeTest, AWorkerOutlivesAThrowingHandler) {
  zarn::testing::LogCapture capture("warn");
  {
    Runtime runtime(1);
    boost::asio::post(runtime.worker_executor(),
                      [] { throw std::length_error("field too large"); });
    std::promise<std::thread::id> ran;
    boost::asio::post(runtime.worker_executor(),
                      [&ran] { ran.set_value(std::this_thread::get_id()); });
    auto later = ran.get_future();
    ASSERT_EQ(later.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"WARN exception escaped a worker task error=field too large"});
}

}  // namespace
}  // namespace zarn::mcp
