#include "io/write_queue.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zarn/testing/pipe.hpp"
#include "zarn/testing/run.hpp"

namespace zarn::mcp {
namespace {

using zarn::testing::run;

// A pipe whose write end holds little, so that a large item keeps the writer blocked until the
// test starts reading.
testing::Pipe small_pipe() {
  testing::Pipe pipe;
  ::fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096);
  return pipe;
}

// Closes the queue while reading the pipe; what the writer wrote.
std::string close_and_read(WriteQueue& queue, testing::Pipe& pipe) {
  std::string received;
  std::thread reader([&] { received = testing::read_to_end(pipe.read.get()); });
  run(queue.close());
  pipe.write.reset();
  reader.join();
  return received;
}

// Everything pushed while the writer is busy goes out in its next write, in order.
TEST(WriteQueueTest, WritesWhatQueuedMeanwhileInOneWriteInOrder) {
  BlockingPool pool(2);
  testing::Pipe pipe = small_pipe();
  std::vector<std::size_t> writes;  // items per write, on the writer's thread
  std::mutex mutex;
  WriteQueue::Options options;
  options.on_written = [&](std::size_t items) {
    std::lock_guard lock(mutex);
    writes.push_back(items);
  };
  WriteQueue queue(pipe.write.get(), pool, options);
  std::string expected = std::string(100'000, '#');
  ASSERT_TRUE(queue.push(expected));
  // Once the first bytes arrive, the writer is blocked on the full pipe with that item alone.
  pollfd ready{pipe.read.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
  for (int i = 0; i < 1000; ++i) {
    std::string line = std::to_string(i) + "\n";
    expected += line;
    ASSERT_TRUE(queue.push(line));
  }
  EXPECT_EQ(close_and_read(queue, pipe), expected);
  std::lock_guard lock(mutex);
  EXPECT_EQ(writes, (std::vector<std::size_t>{1, 1000}));
}

// A small item with nothing queued goes out on the calling thread at once; behind a busy writer
// it queues, and the order holds either way.
TEST(WriteQueueTest, WritesASmallItemAtOnceWhenNothingIsQueued) {
  BlockingPool pool(2);
  testing::Pipe pipe = small_pipe();
  std::atomic<int> written_here{0};
  const auto caller = std::this_thread::get_id();
  WriteQueue::Options options;
  options.on_written = [&](std::size_t items) {
    if (std::this_thread::get_id() == caller) written_here += static_cast<int>(items);
  };
  WriteQueue queue(pipe.write.get(), pool, options);
  ASSERT_TRUE(queue.write_or_push("first\n"));
  EXPECT_EQ(written_here.load(), 1);  // written before write_or_push returned

  std::string expected = "first\n" + std::string(100'000, '#');
  ASSERT_TRUE(queue.push(std::string(100'000, '#')));  // keeps the writer busy on the full pipe
  pollfd ready{pipe.read.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
  ASSERT_TRUE(queue.write_or_push("behind\n"));
  expected += "behind\n";
  EXPECT_EQ(written_here.load(), 1);  // queued behind the busy writer

  EXPECT_EQ(close_and_read(queue, pipe), expected);
  EXPECT_EQ(queue.written_bytes(), expected.size());  // counted on both threads
}

// A pipe fills by pages: sixteen short writes take all sixteen pages of a 64 KiB pipe while it
// holds 48,000 bytes. A larger item is then not written on the calling thread, where it would
// block until the client reads, but handed to the writer.
TEST(WriteQueueTest, ALargeItemGoesToTheWriterUnlessThePipeIsEmpty) {
  BlockingPool pool(2);
  testing::Pipe pipe;
  ASSERT_EQ(::fcntl(pipe.write.get(), F_SETPIPE_SZ, 65536), 65536);
  std::string expected;
  for (int i = 0; i < 16; ++i) {
    const std::string piece(3000, static_cast<char>('a' + i));
    ASSERT_TRUE(testing::write_all(pipe.write.get(), piece));
    expected += piece;
  }
  WriteQueue queue(pipe.write.get(), pool, {});
  const std::string large(10'000, '#');
  expected += large;
  std::promise<void> returned;
  std::thread producer([&] {
    EXPECT_TRUE(queue.write_or_push(large));
    returned.set_value();
  });
  // The deadline only guards against hanging for ever: the call returns at once when it is right.
  EXPECT_EQ(returned.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "write_or_push blocked on a full pipe";
  std::string received;
  std::thread reader([&] { received = testing::read_to_end(pipe.read.get()); });
  producer.join();
  run(queue.close());
  pipe.write.reset();
  reader.join();
  EXPECT_TRUE(received == expected);
}

// A producer that waits for room resumes once the writer has caught up.
TEST(WriteQueueTest, WaitsForRoomWhileTooMuchIsQueued) {
  BlockingPool pool(2);
  testing::Pipe pipe = small_pipe();
  WriteQueue::Options options;
  options.room = 10;
  WriteQueue queue(pipe.write.get(), pool, options);
  ASSERT_TRUE(queue.push(std::string(100'000, 'x')));

  boost::asio::io_context io;
  bool room = false;
  boost::asio::co_spawn(io, queue.wait_for_room(), [&](std::exception_ptr) { room = true; });
  io.poll();
  EXPECT_FALSE(room);  // the writer is blocked on the full pipe
  std::string received;
  std::thread reader([&] { received = testing::read_to_end(pipe.read.get()); });
  io.run();
  EXPECT_TRUE(room);
  run(queue.close());
  pipe.write.reset();
  reader.join();
  EXPECT_EQ(received.size(), 100'000u);
}

TEST(WriteQueueTest, AFailedWriteDropsTheRestAndIsReportedOnce) {
  std::signal(SIGPIPE, SIG_IGN);
  BlockingPool pool(2);
  testing::Pipe pipe = small_pipe();
  pipe.read.reset();
  std::atomic<int> failures{0};
  WriteQueue::Options options;
  options.room = 0;
  options.on_failed = [&] { ++failures; };
  WriteQueue queue(pipe.write.get(), pool, options);
  EXPECT_TRUE(queue.push("lost\n"));
  run(queue.wait_for_room());  // ends once the write has failed
  EXPECT_FALSE(queue.push("dropped\n"));
  run(queue.close());
  EXPECT_EQ(failures.load(), 1);
}

// A write that fails midway still reports the items it wrote whole before it failed.
TEST(WriteQueueTest, AWriteThatFailsMidwayReportsTheItemsItWroteWhole) {
  std::signal(SIGPIPE, SIG_IGN);
  // The writer starts only once both items are queued, so that they go out in one batch.
  BlockingPool pool(1);
  std::promise<void> start;
  pool.submit([started = start.get_future()] { started.wait(); });
  testing::Pipe pipe = small_pipe();
  std::atomic<std::size_t> written{0};
  std::atomic<int> failures{0};
  WriteQueue::Options options;
  options.on_written = [&](std::size_t items) { written += items; };
  options.on_failed = [&] { ++failures; };
  WriteQueue queue(pipe.write.get(), pool, options);
  ASSERT_TRUE(queue.push("whole\n"));
  ASSERT_TRUE(queue.push(std::string(100'000, '#')));
  start.set_value();
  // The pipe takes the first item and part of the second; then its reader goes.
  pollfd ready{pipe.read.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 30'000), 1);
  pipe.read.reset();
  run(queue.close());
  EXPECT_EQ(written.load(), 1u);
  EXPECT_EQ(failures.load(), 1);
}

// wait_for_idle() completes once the write under way has ended and been reported.
TEST(WriteQueueTest, WaitsForIdleUntilTheWriteUnderWayIsReported) {
  BlockingPool pool(2);
  testing::Pipe pipe = small_pipe();
  std::atomic<std::size_t> written{0};
  WriteQueue::Options options;
  options.on_written = [&](std::size_t items) { written += items; };
  WriteQueue queue(pipe.write.get(), pool, options);
  run(queue.wait_for_idle());  // nothing under way
  ASSERT_TRUE(queue.push(std::string(100'000, 'x')));
  pollfd ready{pipe.read.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 30'000), 1);  // the writer is blocked on the full pipe

  boost::asio::io_context io;
  bool idle = false;
  boost::asio::co_spawn(io, queue.wait_for_idle(), [&](std::exception_ptr) {
    idle = true;
    EXPECT_EQ(written.load(), 1u);
  });
  io.poll();
  EXPECT_FALSE(idle);
  std::string received;
  std::thread reader([&] { received = testing::read_to_end(pipe.read.get()); });
  io.run();
  EXPECT_TRUE(idle);
  run(queue.close());
  pipe.write.reset();
  reader.join();
  EXPECT_EQ(received.size(), 100'000u);
}

}  // namespace
}  // namespace zarn::mcp
