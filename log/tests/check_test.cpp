/*
 * Death tests for the panic and check macros: the process must die with a message naming the
 * thread, the source position and the text. A passing check evaluates its condition exactly once
 * and returns.
 */
#include "zarn/log/check.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace zarn::log {
namespace {

TEST(CheckDeathTest, PanicNamesThreadPositionAndMessage) {
  EXPECT_DEATH(
      {
        pthread_setname_np(pthread_self(), "main");
        ZARN_PANIC("bad worker count");
      },
      "thread 'main' panicked at .*check_test\\.cpp:[0-9]+:\nbad worker count\n");
}

TEST(CheckDeathTest, PanicOnANamedThread) {
  EXPECT_DEATH(
      {
        std::thread worker([] {
          // This name must appear in the death message matched below.
          pthread_setname_np(pthread_self(), "sqlite-worker-3");
          ZARN_CHECK(1 + 1 == 3, "chain is broken");
        });
        worker.join();
      },
      "thread 'sqlite-worker-3' panicked at .*:[0-9]+:\nchain is broken\n");
}

TEST(CheckTest, PassingCheckDoesNothing) {
  int evaluated = 0;
  ZARN_CHECK(++evaluated == 1, "unreachable");
  EXPECT_EQ(evaluated, 1);
}

}  // namespace
}  // namespace zarn::log
