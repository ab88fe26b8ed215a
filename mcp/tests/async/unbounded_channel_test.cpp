/*
 * Tests the unbounded channel's rules for ending and ordering. The receiver ends once every sender
 * handle is gone and the queue is drained, a send fails after the receiver is released, and values
 * sent from another thread arrive in send order. Each test collects values with drain, which runs
 * on an io_context until receive yields nothing.
 */
#include "async/unbounded_channel.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace zarn::mcp {
namespace {

boost::asio::awaitable<void> drain(UnboundedReceiver<int> receiver, std::vector<int>* out) {
  while (auto value = co_await receiver.receive()) out->push_back(*value);
}

TEST(UnboundedChannelTest, EndsAfterTheLastSenderOnceDrained) {
  auto [sender, receiver] = make_unbounded_channel<int>();
  std::vector<int> received;
  boost::asio::io_context context;
  boost::asio::co_spawn(context, drain(std::move(receiver), &received), boost::asio::detached);
  {
    UnboundedSender<int> copy = sender;
    EXPECT_TRUE(sender.send(1));
    EXPECT_TRUE(copy.send(2));
    // Only the copy is left, and it alone keeps the channel open.
    sender.reset();
    EXPECT_FALSE(sender.send(9));  // a reset handle sends nothing
    context.run_one();             // the receiver takes what is queued, then waits for more
    EXPECT_TRUE(copy.send(3));
  }
  context.run();  // returns only when the receiver has seen the end
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
}

TEST(UnboundedChannelTest, SendFailsOnceTheReceiverIsReleased) {
  auto [sender, receiver] = make_unbounded_channel<std::string>();
  EXPECT_TRUE(sender.send("queued"));
  { auto released = std::move(receiver); }
  // A value already queued does not keep the channel open for senders once the receiver is gone.
  EXPECT_FALSE(sender.send("late"));
}

TEST(UnboundedChannelTest, KeepsOrderAcrossThreads) {
  auto [sender, receiver] = make_unbounded_channel<int>();
  std::vector<int> received;
  boost::asio::io_context context;
  boost::asio::co_spawn(context, drain(std::move(receiver), &received), boost::asio::detached);
  // The receiver runs on its own thread while this thread sends, so sends and receives overlap.
  std::thread consumer([&] { context.run(); });
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(sender.send(i));
  // Dropping the last sender ends drain and with it context.run, which lets join return.
  sender.reset();
  consumer.join();
  ASSERT_EQ(received.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(received[i], i);
}

}  // namespace
}  // namespace zarn::mcp
