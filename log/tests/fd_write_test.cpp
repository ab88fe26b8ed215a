/*
 * Tests write_fully with pipes. A reader thread drains a pipe shrunk to 4096 bytes while far
 * larger pieces are written, so writes are partial and resume mid-piece. Other cases check the
 * returned errno for a pipe with no reader, a stop flag already set, and an empty buffer.
 */
#include "zarn/log/fd_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::log {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

std::string read_all(int fd) {
  std::string out;
  char chunk[65536];
  // Reads until end of file, which comes only once the write end is closed.
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, n);
  return out;
}

// Pieces larger than the pipe, so that every write is partial and resumes mid-piece.
TEST(FdWriteTest, WritesEveryPieceInOrderAcrossPartialWrites) {
  Pipe pipe;
  ::fcntl(pipe.write, F_SETPIPE_SZ, 4096);
  std::vector<std::string> texts = {std::string(100'000, 'a'), "", "bc", std::string(70'000, 'd')};
  std::string received;
  std::thread reader([&] { received = read_all(pipe.read); });
  std::vector<iovec> pieces;
  for (auto& text : texts) pieces.push_back({text.data(), text.size()});
  EXPECT_EQ(write_fully(pipe.write, pieces), 0);
  ::close(pipe.write);
  // Marked closed so the destructor doesn't close it again; the close above is what lets the
  // reader reach end of file.
  pipe.write = -1;
  reader.join();
  EXPECT_EQ(received, texts[0] + texts[1] + texts[2] + texts[3]);
}

TEST(FdWriteTest, ReportsTheFailureOrTheStop) {
  // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe closed;
  ::close(closed.read);
  closed.read = -1;
  EXPECT_EQ(write_fully(closed.write, "x"), EPIPE);

  Pipe open;
  std::atomic<bool> stop{true};
  EXPECT_EQ(write_fully(open.write, "x", &stop), ECANCELED);
  // An empty buffer returns 0 without any write.
  EXPECT_EQ(write_fully(open.write, ""), 0);
}

}  // namespace
}  // namespace zarn::log
