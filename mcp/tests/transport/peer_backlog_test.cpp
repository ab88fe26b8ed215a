/*
 * Tests PeerBacklog, which reports how many bytes the peer of a connected socket has not yet read.
 * A Unix socketpair gives the sending end to PeerBacklog, and the other end is drained with raw
 * reads between queries. When there is no connected socket peer to ask about, the answer is
 * nullopt rather than zero.
 */
#include "transport/peer_backlog.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "zarn/testing/pipe.hpp"

namespace zarn::mcp {
namespace {

using testing::FileDescriptor;

struct SocketPair {
  SocketPair() {
    int fds[2];
    // EXPECT rather than ASSERT, because a constructor cannot return early on failure.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    sender = FileDescriptor(fds[0]);
    reader = FileDescriptor(fds[1]);
  }
  FileDescriptor sender;
  FileDescriptor reader;
};

// The count the sending side's own buffers cannot give: a single byte read lowers it.
TEST(PeerBacklogTest, CountsWhatThePeerHasNotReadByteByByte) {
  SocketPair pair;
  PeerBacklog backlog(pair.sender.get());
#ifndef __linux__
  GTEST_SKIP() << "the peer's unread bytes are read through Linux's socket diagnostics";
#endif
  // A fresh connection reports 0, not nullopt.
  EXPECT_EQ(backlog.unread_bytes(), std::optional<std::uint64_t>(0));
  const std::string bytes(100'000, 'x');
  // write_all must finish before anything is read, so the socket buffers have to hold all 100 000
  // bytes.
  ASSERT_TRUE(testing::write_all(pair.sender.get(), bytes));
  EXPECT_EQ(backlog.unread_bytes(), std::optional<std::uint64_t>(100'000));
  char byte;
  ASSERT_EQ(::read(pair.reader.get(), &byte, 1), 1);
  EXPECT_EQ(backlog.unread_bytes(), std::optional<std::uint64_t>(99'999));
  char chunk[4096];
  // With far more than 4096 bytes queued, one read returns a full chunk, leaving 99 999 - 4096 =
  // 95 903 unread.
  ASSERT_EQ(::read(pair.reader.get(), chunk, sizeof chunk), 4096);
  EXPECT_EQ(backlog.unread_bytes(), std::optional<std::uint64_t>(99'999 - 4096));
}

// Three descriptors with no peer to query: a closed peer, a pipe, and an unconnected socket.
TEST(PeerBacklogTest, TellsNothingWithoutAPeerToAskAbout) {
  {
    SCOPED_TRACE("the peer closed");
    SocketPair pair;
    PeerBacklog backlog(pair.sender.get());
    // Closing the reading end leaves the sender connected to nothing.
    pair.reader.reset();
    EXPECT_EQ(backlog.unread_bytes(), std::nullopt);
  }
  {
    SCOPED_TRACE("a pipe");
    testing::Pipe pipe;
    PeerBacklog backlog(pipe.write.get());
    EXPECT_EQ(backlog.unread_bytes(), std::nullopt);
  }
  {
    SCOPED_TRACE("a socket that is not connected");
    FileDescriptor lone(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    PeerBacklog backlog(lone.get());
    EXPECT_EQ(backlog.unread_bytes(), std::nullopt);
  }
}

}  // namespace
}  // namespace zarn::mcp
