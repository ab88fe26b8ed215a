/*
 * Checks that BlockingPool runs work off the calling thread and hands results back to an awaiting
 * coroutine on its own thread. It also checks that a blocked task does not stop the next from
 * running, and that destroying the pool returns while a task is still stuck.
 */
#include "io/blocking_pool.hpp"

#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "zarn/testing/run.hpp"

namespace zarn::mcp {
namespace {

boost::asio::awaitable<bool> resumes_on_own_thread(BlockingPool& pool) {
  const auto caller = std::this_thread::get_id();
  auto where = [] { return std::this_thread::get_id(); };
  const auto ran_on = co_await pool.run<std::thread::id>(std::move(where));
  const bool ran_elsewhere = ran_on != caller;
  // True only if the callable ran on a different thread and the coroutine then resumed on the
  // thread that awaited it.
  co_return ran_elsewhere&& std::this_thread::get_id() == caller;
}

TEST(BlockingPoolTest, RunsElsewhereAndResumesOnTheCaller) {
  BlockingPool pool(2);
  EXPECT_TRUE(zarn::testing::run(resumes_on_own_thread(pool)));
}

TEST(BlockingPoolTest, BlockedCallDoesNotStarveTheNext) {
  BlockingPool pool(4);
  std::promise<void> opened;
  std::promise<bool> first_done;
  // Blocks for up to 30 s until the second task opens the gate. That can only happen if the second
  // task runs on another pool thread while this one waits.
  pool.submit([gate = opened.get_future(), &first_done]() mutable {
    first_done.set_value(gate.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  });
  pool.submit([&] { opened.set_value(); });
  EXPECT_TRUE(first_done.get_future().get());
}

TEST(BlockingPoolTest, DestructionDoesNotWaitForACallStuckInARead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Shared ownership keeps both promises alive for the task, which keeps running after the pool is
  // destroyed.
  auto started = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::promise<void>>();
  {
    BlockingPool pool(2);
    pool.submit([fd = fds[0], started, finished] {
      started->set_value();
      char byte;
      (void)::read(fd, &byte, 1);
      finished->set_value();
    });
    // Waiting here makes sure the task has started before the pool goes out of scope.
    started->get_future().wait();
  }  // returns although the read is still pending
  // Let the stuck thread finish before its descriptor is closed.
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  finished->get_future().wait();
  ::close(fds[1]);
  ::close(fds[0]);
}

}  // namespace
}  // namespace zarn::mcp
