#include "transport/live_bridge.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "zarn/testing/log_capture.hpp"
#include "zarn/testing/pipe.hpp"
#include "zarn/testing/run.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::mcp {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Settings short enough for a test; the retry rule is the same.
constexpr BridgeSettings kQuick{milliseconds(300), milliseconds(20)};

using testing::FileDescriptor;
using testing::Pipe;
using testing::read_to_end;
using testing::run;
using testing::write_all;

// A Unix stream socket bound to `path`; listening unless `listen` is false (then connecting to
// it is refused).
FileDescriptor bind_socket(const std::string& path, bool listen = true) {
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  if (listen) {
    EXPECT_EQ(::listen(fd.get(), 4), 0);
  }
  return fd;
}

// `size` bytes of every value, so that no byte is special to the copy.
std::string all_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return out;
}

// Bytes `fd` holds that have not been read: a pipe's or a socket's, or a regular file's after its
// offset.
std::size_t unread_bytes(int fd) {
  int unread = 0;
  EXPECT_EQ(::ioctl(fd, FIONREAD, &unread), 0) << std::strerror(errno);
  return static_cast<std::size_t>(unread);
}

// Waits until the bridge, copying `input` (which held `size` bytes) to a socket whose far end
// `desktop` takes nothing, has more read than the desktop holds by over kBridgeQueueBytes: its
// read-ahead is full, and it has stopped reading. False when that did not come in 30 s.
bool wait_for_full_read_ahead(int input, int desktop, std::size_t size) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // Input first: both counts only grow, so the difference never shows more than is queued.
    const std::size_t read = size - unread_bytes(input);
    if (read > unread_bytes(desktop) + kBridgeQueueBytes) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
}

// Standard input as agents give it: a pipe, a Unix socket pair (how Node starts a program)
// whose far end shuts down its writing or closes, or a regular file.
enum class InputKind { kPipe, kSocketShutDown, kSocketClosed, kFile };

constexpr std::pair<InputKind, const char*> kInputKinds[] = {
    {InputKind::kPipe, "pipe"},
    {InputKind::kSocketShutDown, "socket shut down for writing"},
    {InputKind::kSocketClosed, "socket closed"},
    {InputKind::kFile, "regular file"},
};

class LiveBridgeTest : public ::testing::Test {
 protected:
  // As the program does: a write to a closed pipe or socket is an error, not a signal.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

  [[nodiscard]] std::string path(std::string_view name) const {
    return dir_ + "/" + std::string(name);
  }

  // The socket's peer end as a BridgeSocket of `io_`, and the test's end.
  std::pair<BridgeSocket, FileDescriptor> socket_pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    BridgeSocket socket(io_);
    boost::system::error_code ec;
    socket.assign(boost::asio::local::stream_protocol(), fds[0], ec);
    EXPECT_FALSE(ec);
    return {std::move(socket), FileDescriptor(fds[1])};
  }

  // A socket pair as above whose bridge end sends through a buffer of `send_buffer` bytes (the
  // system doubles it): a desktop application that is slow to take input.
  std::pair<BridgeSocket, FileDescriptor> slow_socket_pair(int send_buffer) {
    auto pair = socket_pair();
    EXPECT_EQ(::setsockopt(pair.first.native_handle(), SOL_SOCKET, SO_SNDBUF, &send_buffer,
                           sizeof send_buffer),
              0);
    return pair;
  }

  // Standard input of `kind` that holds `bytes` and then ends; the bytes fit in it unread.
  FileDescriptor ended_input(InputKind kind, const std::string& bytes) {
    if (kind == InputKind::kFile) {
      const std::string file = path("input");
      std::ofstream(file, std::ios::binary) << bytes;
      return FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (kind == InputKind::kPipe) {
      Pipe input;
      EXPECT_GT(::fcntl(input.write.get(), F_SETPIPE_SZ, 1 << 20), 0);
      EXPECT_TRUE(write_all(input.write.get(), bytes));
      return std::move(input.read);
    }
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    FileDescriptor agent(fds[1]);
    const int size = 1 << 20;  // capped by the system, still more than the bytes
    EXPECT_EQ(::setsockopt(agent.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    EXPECT_TRUE(write_all(agent.get(), bytes));
    if (kind == InputKind::kSocketShutDown) {
      // As Node's stdin.end(): the agent's end stays open.
      ::shutdown(agent.get(), SHUT_WR);
      agents_.push_back(std::move(agent));
    }
    return FileDescriptor(fds[0]);
  }

  // Under /tmp, so that socket paths inside stay within the limit.
  zarn::testing::TempDir temp_{"/tmp"};
  const std::string dir_ = temp_.path().string();
  boost::asio::io_context io_;
  std::vector<FileDescriptor> agents_;  // the agents' ends of socket inputs that stay open
};

TEST_F(LiveBridgeTest, MissingOrRefusingSocketIsRetriedUntilTheDeadline) {
  // A socket file that stays bound without listening refuses connections.
  FileDescriptor not_listening = bind_socket(path("refusing.sock"), false);
  struct Case {
    std::string path;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {path("missing.sock"), "No such file or directory (os error 2)"},
      {path("refusing.sock"), "Connection refused (os error 111)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = steady_clock::now();
    auto result = run(io_, connect_bridge(c.path, kQuick));
    const auto elapsed = steady_clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.cause);
    // Retried for the whole deadline, and not much longer than one more pause.
    EXPECT_GE(elapsed, kQuick.connect_deadline);
    EXPECT_LT(elapsed, kQuick.connect_deadline + std::chrono::seconds(5));
  }
}

// Connects to `path`, where a listener is bound once the first attempt has failed.
boost::asio::awaitable<std::expected<BridgeSocket, IoError>> connect_as_listener_appears(
    std::string path, FileDescriptor* listener) {
  // Runs when the connection first waits: after its first attempt, which fails at once. Nothing
  // is built inside a co_await expression, which g++ 12 would destroy twice.
  const auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::post(executor, [path, listener] { *listener = bind_socket(path); });
  auto connect =
      connect_bridge(std::move(path), BridgeSettings{std::chrono::seconds(20), milliseconds(10)});
  co_return co_await std::move(connect);
}

TEST_F(LiveBridgeTest, ConnectsOnceTheListenerAppears) {
  const std::string socket_path = path("zarn-mcp.sock");
  FileDescriptor listener;
  auto result = run(io_, connect_as_listener_appears(socket_path, &listener));
  ASSERT_TRUE(result.has_value()) << result.error().message();

  // The stream is connected to that listener.
  FileDescriptor accepted(::accept(listener.get(), nullptr, nullptr));
  ASSERT_GE(accepted.get(), 0);
  boost::system::error_code ec;
  boost::asio::write(*result, boost::asio::buffer("ping", 4), ec);
  ASSERT_FALSE(ec);
  char got[4];
  ASSERT_EQ(::read(accepted.get(), got, sizeof got), 4);
  EXPECT_EQ(std::string_view(got, 4), "ping");
  // Made with close-on-exec, so a spawned program never inherits the connection.
  EXPECT_NE(::fcntl(result->native_handle(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(LiveBridgeTest, OtherFailuresEndAtOnce) {
  std::ofstream(path("file")) << "not a directory";
  struct Case {
    const char* name;
    std::string path;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"104 bytes", "/tmp/" + std::string(99, 'a'), "path must be shorter than SUN_LEN"},
      {"NUL byte", path(std::string("zarn\0mcp.sock", 13)),
       "paths must not contain interior null bytes"},
      {"a file in place of a directory", path("file/zarn-mcp.sock"),
       "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = steady_clock::now();
    auto result = run(
        io_, connect_bridge(c.path, BridgeSettings{std::chrono::seconds(60), milliseconds(250)}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.cause);
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
  }
}

TEST_F(LiveBridgeTest, PathOf103BytesIsAccepted) {
  // The directory name fills the path up to the limit.
  const std::size_t fill = kMaxSocketPathBytes - dir_.size() - std::string_view("//s").size();
  const std::string sub = path(std::string(fill, 'd'));
  std::filesystem::create_directory(sub);
  const std::string socket_path = sub + "/s";
  ASSERT_EQ(socket_path.size(), kMaxSocketPathBytes);
  FileDescriptor listener = bind_socket(socket_path);
  auto result = run(io_, connect_bridge(socket_path, kQuick));
  EXPECT_TRUE(result.has_value()) << result.error().message();
}

// The bridge's own part of the failure: the last attempt's error, and only the start logged.
TEST_F(LiveBridgeTest, FailureIsTheLastAttemptsError) {
  zarn::testing::LogCapture capture("info");
  const std::string socket_path = path("missing.sock");
  auto result =
      run(io_, run_live_bridge(socket_path, BridgeSettings{milliseconds(0), milliseconds(10)}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(capture.lines(), std::vector<std::string>{
                                 "INFO zarn-mcp connecting to desktop app socket=" + socket_path});
}

TEST_F(LiveBridgeTest, InputIsCopiedToTheSocketThenItsWriteSideIsShutDown) {
  auto [socket, peer] = socket_pair();
  Pipe input;
  const std::string bytes = all_bytes(3 * kBridgeBufferBytes + 5);
  ASSERT_TRUE(write_all(input.write.get(), bytes));
  input.write.reset();

  run(io_, pump_stdin_to_socket(input.read.get(), socket));
  EXPECT_EQ(read_to_end(peer.get()), bytes);  // ends: the write side is shut down
}

// A desktop application that stops reading does not keep the end of input from being seen, even
// with the read-ahead full and input holding more, whatever input is: what the desktop has not
// taken waits for the stall time, then the copy ends.
TEST_F(LiveBridgeTest, EndOfInputIsSeenWhileTheDesktopStopsReading) {
  // Far more than the desktop's socket and the read-ahead hold.
  const std::string bytes = all_bytes(300'000);
  for (const auto& [kind, name] : kInputKinds) {
    SCOPED_TRACE(name);
    FileDescriptor input = ended_input(kind, bytes);
    auto [socket, peer] = slow_socket_pair(4096);

    run(io_, pump_stdin_to_socket(input.get(), socket, milliseconds(100)));
    // The desktop got the beginning, then the end of its input.
    const std::string received = read_to_end(peer.get());
    EXPECT_GT(received.size(), 0u);
    EXPECT_LT(received.size(), bytes.size());
    EXPECT_EQ(received, bytes.substr(0, received.size()));
  }
}

// Input that ended while a desktop application was slow to take it is still passed on whole:
// the end of input is not the end of what it held.
TEST_F(LiveBridgeTest, InputLeftWhenItEndsIsStillCopied) {
  const std::string bytes = all_bytes(300'000);
  for (const auto& [kind, name] : kInputKinds) {
    SCOPED_TRACE(name);
    FileDescriptor input = ended_input(kind, bytes);
    // The smallest buffer, which holds well under one read of input: its own queue tells how
    // much the bridge holds.
    auto [socket, peer] = slow_socket_pair(1);

    // The desktop starts reading only once the input has ended (from the start) and the
    // read-ahead is full.
    std::string received;
    bool was_full = false;
    std::thread desktop([&, fd = peer.get(), from = input.get()] {
      was_full = wait_for_full_read_ahead(from, fd, bytes.size());
      received = read_to_end(fd);
    });
    run(io_, pump_stdin_to_socket(input.get(), socket, std::chrono::seconds(30)));
    desktop.join();
    EXPECT_TRUE(was_full);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
  }
}

// A desktop application that takes a little at a time keeps getting input after its end for
// as long as it takes bytes: each pause is a tenth of the stall time, the whole more than twice
// it, so a desktop held up most of a stall time by a busy machine still counts as taking bytes.
// A single byte read counts, though it empties none of the buffers the bridge wrote.
TEST_F(LiveBridgeTest, DesktopTakingBytesSlowlyGetsAllInputThatEnded) {
  constexpr milliseconds kStall{1'000};
  struct Case {
    const char* name;
    std::size_t read;  // bytes taken at each step
    int slow_steps;    // then the rest at once; 0: all of it slowly
  };
  const Case cases[] = {{"16 KiB at a time", 16 * 1024, 0}, {"a byte at a time", 1, 25}};
  const std::string bytes = all_bytes(400'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe input;
    ASSERT_GT(::fcntl(input.write.get(), F_SETPIPE_SZ, 1 << 20), 0);
    ASSERT_TRUE(write_all(input.write.get(), bytes));
    input.write.reset();
    auto [socket, peer] = slow_socket_pair(32 * 1024);

    std::string received;
    std::thread desktop([&, fd = peer.get()] {
      std::vector<char> buffer(c.read);
      for (int step = 0; c.slow_steps == 0 || step < c.slow_steps; ++step) {
        std::this_thread::sleep_for(kStall / 10);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        received.append(buffer.data(), static_cast<std::size_t>(n));
      }
      received += read_to_end(fd);
    });
    const auto begin = steady_clock::now();
    run(io_, pump_stdin_to_socket(input.read.get(), socket, kStall));
    desktop.join();
    EXPECT_GT(steady_clock::now() - begin, 2 * kStall);  // the test's premise
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
  }
}

TEST_F(LiveBridgeTest, SocketIsCopiedToTheOutputUntilThePeerCloses) {
  auto [socket, peer] = socket_pair();
  Pipe output;
  const std::string bytes = all_bytes(2 * kBridgeBufferBytes + 17);
  ASSERT_TRUE(write_all(peer.get(), bytes));
  peer.reset();

  run(io_, pump_socket_to_stdout(socket, output.write.get()));
  output.write.reset();
  EXPECT_EQ(read_to_end(output.read.get()), bytes);
}

TEST_F(LiveBridgeTest, BridgeEndsWhenThePeerClosesWhileInputStaysOpen) {
  auto [socket, peer] = socket_pair();
  Pipe input;
  Pipe output;
  ASSERT_TRUE(write_all(peer.get(), "reply without a line feed \xC3\x28"));
  peer.reset();

  // Returns although the read of the input is still blocked.
  run(io_, bridge_streams(socket, input.read.get(), output.write.get()));
  output.write.reset();
  EXPECT_EQ(read_to_end(output.read.get()), "reply without a line feed \xC3\x28");

  // Ends the abandoned read. Its descriptor is left open: the pool thread may not have entered
  // the read yet, and must not find the number reused.
  input.write.reset();
  (void)input.read.release();
}

TEST_F(LiveBridgeTest, BridgeEndsAtEndOfInputAndTheDesktopSeesIt) {
  auto [socket, peer] = socket_pair();
  Pipe input;
  Pipe output;
  ASSERT_TRUE(write_all(input.write.get(), "{\"jsonrpc\":\"2.0\"}\n"));
  input.write.reset();

  // The desktop never writes: the read of the socket is what gets abandoned.
  run(io_, bridge_streams(socket, input.read.get(), output.write.get()));
  EXPECT_EQ(read_to_end(peer.get()), "{\"jsonrpc\":\"2.0\"}\n");
}

}  // namespace
}  // namespace zarn::mcp
