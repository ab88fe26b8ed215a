/*
 * Death tests check the panic report's form on the main thread and on a named worker; further
 * tests check that long thread names are cut to 15 bytes and that a passing check runs its
 * condition once.
 */
#include "zarn/base/check.hpp"

#include <pthread.h>

#include <thread>

#include <gtest/gtest.h>

#include "zarn/base/thread_name.hpp"

namespace zarn::base {
namespace {

TEST(CheckDeathTest, PanicNamesThreadPositionAndMessage) {
  // The block runs in a child process, and the pattern is matched against its standard error.
  EXPECT_DEATH(
      {
        set_thread_name("main");
        ZARN_PANIC("bad worker count");
      },
      "thread 'main' panicked at .*check_test\\.cpp:[0-9]+:\nbad worker count\n");
}

TEST(CheckDeathTest, PanicOnANamedThread) {
  EXPECT_DEATH(
      {
        std::thread worker([] {
          set_thread_name("sqlite-worker-3");
          ZARN_CHECK(1 + 1 == 3, "chain is broken");
        });
        worker.join();
      },
      "thread 'sqlite-worker-3' panicked at .*:[0-9]+:\nchain is broken\n");
}

TEST(ThreadNameTest, LongNamesAreCutToWhatTheSystemKeeps) {
  std::thread named([] {
    set_thread_name("worker-with-a-long-name");
    char name[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
    // The first 15 bytes of the name.
    EXPECT_STREQ(name, "worker-with-a-l");
  });
  named.join();
}

TEST(CheckTest, PassingCheckDoesNothing) {
  int evaluated = 0;
  // The condition has a side effect, so the count shows it is evaluated exactly once.
  ZARN_CHECK(++evaluated == 1, "unreachable");
  EXPECT_EQ(evaluated, 1);
}

}  // namespace
}  // namespace zarn::base
