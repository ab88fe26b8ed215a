/*
 * Checks that AsyncEvent resumes a coroutine already suspended in wait() when set() is called from
 * another thread, and also one that starts waiting after the event is set.
 */
#include "io/async_event.hpp"

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

TEST(AsyncEventTest, WakesWaitersBeforeAndAfterSet) {
  AsyncEvent event;
  boost::asio::io_context context;
  int woken = 0;
  auto waiter = [](AsyncEvent* e, int* count) -> boost::asio::awaitable<void> {
    co_await e->wait();
    ++*count;
  };
  boost::asio::co_spawn(context, waiter(&event, &woken), boost::asio::detached);
  // Runs the first waiter only until it suspends in wait(); the event is still unset, so nothing
  // is counted.
  context.run_one();
  EXPECT_EQ(woken, 0);
  std::thread([&] { event.set(); }).join();
  boost::asio::co_spawn(context, waiter(&event, &woken), boost::asio::detached);
  context.restart();
  // Resumes the first waiter and runs the second; both add to the count, giving 2.
  context.run();
  EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace zarn::mcp
