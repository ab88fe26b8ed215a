/*
 * Tests whole writes against a pipe: a large vectored write is read back in full on another thread
 * and its byte count checked, and failures come back as error numbers.
 */
#include "zarn/base/fd_write.hpp"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/testing/pipe.hpp"

namespace zarn::base {
namespace {

using testing::Pipe;

// Pieces larger than the pipe, so that every write is partial and resumes mid-piece; each
// partial write is counted.
TEST(FdWriteTest, WritesEveryPieceInOrderAcrossPartialWrites) {
  Pipe pipe;
  ::fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096);
  std::vector<std::string> texts = {std::string(100'000, 'a'), "", "bc", std::string(70'000, 'd')};
  std::string received;
  // Drains the pipe while the writer runs; otherwise the writer would block once the pipe is full.
  std::thread reader([&] { received = testing::read_to_end(pipe.read.get()); });
  std::vector<iovec> pieces;
  for (auto& text : texts) pieces.push_back({text.data(), text.size()});
  // Starting at 5 shows that the count is added to, not overwritten.
  std::atomic<std::uint64_t> written{5};
  EXPECT_EQ(write_fully(pipe.write.get(), pieces, nullptr, &written), 0);
  // Closing the write end gives the reader end of file.
  pipe.write.reset();
  reader.join();
  EXPECT_EQ(received, texts[0] + texts[1] + texts[2] + texts[3]);
  EXPECT_EQ(written.load(), 5 + received.size());
}

TEST(FdWriteTest, ReportsTheFailureOrTheStop) {
  // With SIGPIPE ignored, the write to a pipe with no reader fails with EPIPE instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe closed;
  closed.read.reset();
  EXPECT_EQ(write_fully(closed.write.get(), "x"), EPIPE);

  Pipe open;
  std::atomic<bool> stop{true};
  EXPECT_EQ(write_fully(open.write.get(), "x", &stop), ECANCELED);
  // An empty text writes nothing and returns 0.
  EXPECT_EQ(write_fully(open.write.get(), ""), 0);
}

}  // namespace
}  // namespace zarn::base
