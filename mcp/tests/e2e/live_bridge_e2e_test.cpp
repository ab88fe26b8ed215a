// Live mode of the real binary against a stand-in for the desktop application: a Unix socket
// listener in the test process that accepts the bridge's connection and reads and writes raw
// bytes on it.

#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "process_runner.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::mcp::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::string_view kDash = "\xE2\x80\x94";
constexpr std::string_view kBridgeStallVariable = "ZARN_MCP_BRIDGE_STALL_MS";
constexpr milliseconds kWait{10'000};

// A fresh directory under /tmp (short, so socket paths stay within the limit).
class ShortTempDir {
 public:
  [[nodiscard]] std::string path() const { return dir_.path().string(); }
  [[nodiscard]] std::string socket() const { return path() + "/zarn-mcp.sock"; }

 private:
  zarn::testing::TempDir dir_{"/tmp"};
};

// The desktop application's side of the bridge: binds and listens on a path, accepts one
// connection, and reads and writes bytes on it with deadlines.
class DesktopStandIn {
 public:
  explicit DesktopStandIn(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << path << ": " << std::strerror(errno);
    EXPECT_EQ(::listen(listener_, 4), 0);
  }
  ~DesktopStandIn() {
    close_connection();
    ::close(listener_);
  }
  DesktopStandIn(const DesktopStandIn&) = delete;
  DesktopStandIn& operator=(const DesktopStandIn&) = delete;

  // Accepts the bridge's connection; false when none came in time.
  bool accept(milliseconds timeout = kWait) {
    if (!ready(listener_, POLLIN, timeout)) return false;
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until `count` bytes have come, the bridge shuts its side down, or the time is up; never
  // more than `count`.
  std::string receive(std::size_t count, milliseconds timeout = kWait) {
    std::string out;
    const auto deadline = steady_clock::now() + timeout;
    while (out.size() < count) {
      std::optional<std::string> chunk = read_chunk(deadline, count - out.size());
      if (!chunk || chunk->empty()) break;
      out += *chunk;
    }
    return out;
  }

  // Everything until the bridge shuts its side down; nullopt when that does not happen in time.
  std::optional<std::string> receive_to_end(milliseconds timeout = kWait) {
    std::string out;
    const auto deadline = steady_clock::now() + timeout;
    for (;;) {
      std::optional<std::string> chunk = read_chunk(deadline);
      if (!chunk) return std::nullopt;
      if (chunk->empty()) return out;
      out += *chunk;
    }
  }

  // Ends the desktop's side of the connection (its writing) and keeps reading possible.
  void end_writing() { ::shutdown(connection_, SHUT_WR); }

  void close_connection() {
    if (connection_ >= 0) ::close(connection_);
    connection_ = -1;
  }

 private:
  static bool ready(int fd, short events, milliseconds timeout) {
    pollfd p{fd, events, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
  }

  // One read of at most `most` bytes; "" at end of stream or failure, nullopt at the deadline.
  std::optional<std::string> read_chunk(steady_clock::time_point deadline,
                                        std::size_t most = 16384) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0 || !ready(connection_, POLLIN, left)) return std::nullopt;
    char buffer[16384];
    const ssize_t n = ::recv(connection_, buffer, std::min(sizeof buffer, most), 0);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
  }

  int listener_ = -1;
  int connection_ = -1;
};

ProcessOptions live_options(std::vector<std::string> args, InputMode input = InputMode::kPipe) {
  ProcessOptions options;
  options.args = std::move(args);
  // Plain log lines with the default filter, whatever the caller's settings.
  options.env = {{"ZARN_MCP_LOG", std::nullopt},
                 {"ZARN_MCP_WORKER_THREADS", std::nullopt},
                 {std::string(kBridgeStallVariable), std::nullopt},
                 {"NO_COLOR", "1"}};
  options.stdin_mode = input;
  return options;
}

// Live mode through `socket` where queued input waits `stall` for a desktop that takes none.
ProcessOptions live_options_with_stall(const std::string& socket, milliseconds stall) {
  ProcessOptions options = live_options({"--socket", socket});
  options.env.emplace_back(kBridgeStallVariable, std::to_string(stall.count()));
  return options;
}

// `size` bytes that differ from place to place, so that a lost or repeated piece shows.
std::string patterned_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + i / 256) % 256);
  return out;
}

std::unique_ptr<ChildProcess> start(const ProcessOptions& options) {
  auto child = ChildProcess::start(binary_path(), options);
  if (!child) {
    ADD_FAILURE() << child.error();
    return nullptr;
  }
  return std::move(*child);
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

std::string connecting_line(std::string_view socket) {
  return " INFO zarn-mcp connecting to desktop app socket=" + std::string(socket) + "\n";
}
constexpr std::string_view kEndedLine = " INFO zarn-mcp connection ended\n";

// What a successful run writes to stderr: the two log lines and nothing else.
void expect_bridge_log(std::string_view err, std::string_view socket) {
  EXPECT_EQ(count(err, "\n"), 2u) << err;
  EXPECT_EQ(count(err, connecting_line(socket)), 1u) << err;
  EXPECT_EQ(count(err, kEndedLine), 1u) << err;
  EXPECT_LT(err.find(connecting_line(socket)), err.find(kEndedLine)) << err;
}

// Input that the bridge reads whole while the desktop takes none of it: more than the socket
// holds (about 200 KiB), less than the socket, the bridge's read-ahead and the pipe hold together.
constexpr std::size_t kMoreThanTheSocketHolds = 256 * 1024;

// The bridge ended before the desktop took all of `input`: what reached it is the input's
// beginning, unchanged, then the end of its input.
void expect_cut_short(DesktopStandIn& desktop, std::string_view input) {
  const std::optional<std::string> received = desktop.receive_to_end();
  ASSERT_TRUE(received);
  EXPECT_LT(received->size(), input.size());
  EXPECT_TRUE(*received == input.substr(0, received->size()));
}

std::string refused_report(std::string_view socket, std::string_view cause) {
  return "Error: connect bridge socket at " + std::string(socket) + " " + std::string(kDash) +
         " is the Zarn desktop app running?\n\nCaused by:\n    " + std::string(cause) + "\n";
}

TEST(LiveBridgeE2eTest, RequestAndReplyPassUnchanged) {
  ShortTempDir dir;
  DesktopStandIn desktop(dir.socket());
  auto child = start(live_options({"--socket", dir.socket()}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(desktop.accept());

  const std::string request =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\r\n\xFF\xFE not UTF-8\n"
      "last line without a line feed \xC3\x28";
  ASSERT_TRUE(child->write_stdin(request));
  EXPECT_EQ(desktop.receive(request.size()), request);

  const std::string reply =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n\x80\x81\n\nno feed \xED\xA0\x80";
  ASSERT_TRUE(desktop.send(reply));
  // Delivered while the connection stays open: nothing waits for a buffer to fill.
  EXPECT_TRUE(child->wait_for_stdout([&](std::string_view out) { return out == reply; }, kWait))
      << child->out();

  // The agent's end of input reaches the desktop as the end of its input.
  child->close_stdin();
  EXPECT_EQ(desktop.receive_to_end(), "");
  ProcessResult result = child->wait();
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_EQ(result.out, reply);
  expect_bridge_log(result.err, dir.socket());
}

TEST(LiveBridgeE2eTest, EndOfInputFromTheStartShutsDownTheWriteSide) {
  for (InputMode input : {InputMode::kNull, InputMode::kClosed}) {
    SCOPED_TRACE(input == InputMode::kNull ? "/dev/null" : "closed");
    ShortTempDir dir;
    DesktopStandIn desktop(dir.socket());
    auto child = start(live_options({"--socket", dir.socket()}, input));
    ASSERT_TRUE(child);
    ASSERT_TRUE(desktop.accept());
    EXPECT_EQ(desktop.receive_to_end(), "");
    ProcessResult result = child->wait();
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    expect_bridge_log(result.err, dir.socket());
  }
}

TEST(LiveBridgeE2eTest, DesktopClosingFirstEndsTheBridgeWithEverythingDelivered) {
  ShortTempDir dir;
  DesktopStandIn desktop(dir.socket());
  auto child = start(live_options({"--socket", dir.socket()}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(desktop.accept());

  // Several buffers' worth, with every byte value.
  const std::string bytes = patterned_bytes(100'000);
  ASSERT_TRUE(desktop.send(bytes));
  desktop.close_connection();

  // Standard input stays open: the pending read of it does not keep the process alive.
  ProcessResult result = child->wait(kWait);
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_TRUE(result.out == bytes) << "got " << result.out.size() << " of " << bytes.size();
  expect_bridge_log(result.err, dir.socket());
}

// After the agent's input ends, a desktop that is busy for a while, then reads, gets all of it:
// input that is read is not dropped while the desktop may still take it.
TEST(LiveBridgeE2eTest, BusyDesktopGetsAllInputThatEndedBeforeItRead) {
  ShortTempDir dir;
  DesktopStandIn desktop(dir.socket());
  auto child = start(live_options({"--socket", dir.socket()}));  // the default stall time
  ASSERT_TRUE(child);
  ASSERT_TRUE(desktop.accept());

  // More than the socket holds, all read by the bridge while the desktop takes nothing: well
  // under what the socket and the read-ahead hold together (about 260 KiB).
  const std::string input = patterned_bytes(224 * 1024);
  ASSERT_TRUE(child->write_stdin(input, kWait));
  ASSERT_TRUE(child->wait_for_stdin_read(kWait)) << "the bridge stopped reading its input";
  child->close_stdin();
  std::this_thread::sleep_for(milliseconds(6'000));  // busy from the end of input on

  const std::optional<std::string> received = desktop.receive_to_end();
  ProcessResult result = child->wait(kWait);
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  ASSERT_TRUE(received);
  EXPECT_EQ(received->size(), input.size());
  EXPECT_TRUE(*received == input);
  expect_bridge_log(result.err, dir.socket());
}

// Agent input queued for a desktop that takes no more of it does not hold the process. When the
// desktop ends its side, the bridge ends at once, with the desktop's bytes delivered; when the
// agent's input ends, the bridge gives up after the stall time. Either way it shuts the socket
// down and ends as usual.
TEST(LiveBridgeE2eTest, InputQueuedForADesktopThatTakesNoMoreDoesNotHoldTheProcess) {
  constexpr std::string_view kReply = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n";
  struct Case {
    const char* name;
    bool desktop_ends;
    milliseconds stall;
  };
  for (const Case& c : {Case{"the desktop ends its side", true, milliseconds(60'000)},
                        Case{"the agent's input ends", false, milliseconds(1'000)}}) {
    SCOPED_TRACE(c.name);
    ShortTempDir dir;
    DesktopStandIn desktop(dir.socket());
    auto child = start(live_options_with_stall(dir.socket(), c.stall));
    ASSERT_TRUE(child);
    ASSERT_TRUE(desktop.accept());
    const std::string input = patterned_bytes(kMoreThanTheSocketHolds);
    ASSERT_TRUE(child->write_stdin(input, kWait));
    if (c.desktop_ends) {
      ASSERT_TRUE(desktop.send(kReply));
      desktop.end_writing();  // standard input stays open
    } else {
      child->close_stdin();
    }

    // "At once": well before the stall time.
    ProcessResult result = child->wait(c.desktop_ends ? milliseconds(4'000) : kWait);
    EXPECT_FALSE(result.timed_out);
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    EXPECT_EQ(result.out, c.desktop_ends ? kReply : "");
    expect_bridge_log(result.err, dir.socket());
    expect_cut_short(desktop, input);
  }
}

// Standard input as agents give it: a pipe, a Unix socket pair (how Node starts a server) whose
// far end shuts down its writing (Node's stdin.end()) or closes, or a regular file
// (`zarn-mcp < requests.jsonl`).
enum class Input { kPipe, kSocketShutDown, kSocketClosed, kFile };

struct InputCase {
  Input input;
  const char* name;
};
constexpr InputCase kPipeCase{Input::kPipe, "pipe"};
constexpr InputCase kSocketShutDownCase{Input::kSocketShutDown, "socket shut down for writing"};
constexpr InputCase kSocketClosedCase{Input::kSocketClosed, "socket closed"};
constexpr InputCase kFileCase{Input::kFile, "regular file"};

// An agent's input that fills the bridge's read-ahead and more while the desktop takes nothing.
constexpr std::size_t kAgentInput = 1 << 20;

// Live mode through the directory's socket with standard input of `input` (a file holding
// `bytes`), and `stall` as the stall time unless it is the default.
std::unique_ptr<ChildProcess> start_agent(const ShortTempDir& dir, Input input,
                                          std::string_view bytes,
                                          std::optional<milliseconds> stall) {
  ProcessOptions options = live_options({"--socket", dir.socket()});
  if (stall) options.env.emplace_back(kBridgeStallVariable, std::to_string(stall->count()));
  if (input == Input::kFile) {
    options.stdin_mode = InputMode::kFile;
    options.stdin_file = dir.path() + "/requests.jsonl";
    std::ofstream(options.stdin_file, std::ios::binary) << bytes;
  } else {
    options.stdin_mode = input == Input::kPipe ? InputMode::kPipe : InputMode::kSocket;
  }
  return start(options);
}

// Writes `bytes` to the agent's input for as long as the bridge takes them, then ends the input
// as `input` does; yields what was written. A file holds all of them from the start.
std::string_view feed_and_end(ChildProcess& child, Input input, std::string_view bytes) {
  if (input == Input::kFile) return bytes;
  // A bridge that takes nothing for this long has stopped reading.
  const std::size_t written = child.write_stdin_some(bytes, milliseconds(1'000));
  if (input == Input::kSocketShutDown) {
    child.end_stdin_writing();
  } else {
    child.close_stdin();
  }
  return bytes.substr(0, written);
}

// However the agent's input ends, once it has ended the bridge gives up on a desktop that takes
// nothing: it shuts the socket down after the stall time and ends as usual.
TEST(LiveBridgeE2eTest, DesktopThatStopsReadingIsGivenUpOnWhateverTheInput) {
  constexpr milliseconds kStall{1'000};
  const std::string input = patterned_bytes(kAgentInput);
  for (const InputCase& c : {kPipeCase, kSocketShutDownCase, kSocketClosedCase, kFileCase}) {
    SCOPED_TRACE(c.name);
    ShortTempDir dir;
    DesktopStandIn desktop(dir.socket());
    const auto begin = steady_clock::now();
    auto child = start_agent(dir, c.input, input, kStall);
    ASSERT_TRUE(child);
    ASSERT_TRUE(desktop.accept());
    // A file holds its end from the start.
    (void)feed_and_end(*child, c.input, input);
    const auto ended = c.input == Input::kFile ? begin : steady_clock::now();

    ProcessResult result = child->wait(kWait);
    EXPECT_FALSE(result.timed_out);
    EXPECT_GE(steady_clock::now() - ended, kStall);
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    expect_bridge_log(result.err, dir.socket());
    expect_cut_short(desktop, input);
  }
}

// A desktop application that is busy a while, then reads a byte at a time, then the rest, gets
// every byte the agent sent before its input ended: a byte taken counts as progress.
TEST(LiveBridgeE2eTest, DesktopReadingAByteAtATimeGetsAllInput) {
  constexpr milliseconds kStall{1'500};
  const std::string input = patterned_bytes(kAgentInput);
  for (const InputCase& c : {kPipeCase, kSocketShutDownCase, kFileCase}) {
    SCOPED_TRACE(c.name);
    ShortTempDir dir;
    DesktopStandIn desktop(dir.socket());
    auto child = start_agent(dir, c.input, input, kStall);
    ASSERT_TRUE(child);
    ASSERT_TRUE(desktop.accept());
    const std::string_view sent = feed_and_end(*child, c.input, input);
    ASSERT_GT(sent.size(), kMoreThanTheSocketHolds);

    // Busy a while, then for two stall times a byte per quarter of one.
    std::this_thread::sleep_for(kStall / 4);
    std::string received;
    for (int i = 0; i < 8; ++i) {
      received += desktop.receive(1);
      std::this_thread::sleep_for(kStall / 4);
    }
    const std::optional<std::string> rest = desktop.receive_to_end();
    ASSERT_TRUE(rest);
    received += *rest;
    ProcessResult result = child->wait(kWait);
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    expect_bridge_log(result.err, dir.socket());
  }
}

// The default stall time, once: a Node agent's input ends (its socket shut down for writing)
// while the desktop takes nothing; the bridge ends 15 s later.
TEST(LiveBridgeE2eTest, DefaultStallTimeIsFifteenSeconds) {
#ifdef ZARN_SANITIZED
  GTEST_SKIP() << "the stall time is checked once, in the plain build";
#endif
  ShortTempDir dir;
  DesktopStandIn desktop(dir.socket());
  const std::string input = patterned_bytes(kAgentInput);
  auto child = start_agent(dir, Input::kSocketShutDown, input, std::nullopt);
  ASSERT_TRUE(child);
  ASSERT_TRUE(desktop.accept());
  (void)feed_and_end(*child, Input::kSocketShutDown, input);
  const auto ended = steady_clock::now();

  ProcessResult result = child->wait(milliseconds(30'000));
  const auto elapsed = steady_clock::now() - ended;
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  EXPECT_GE(elapsed, std::chrono::seconds(15));
  // A check every quarter second, plus the process's exit.
  EXPECT_LT(elapsed, milliseconds(17'500));
  expect_cut_short(desktop, input);
}

// An unusable stall time is a tuning mistake, not a reason to stop: the bridge warns, keeps the
// default and bridges.
TEST(LiveBridgeE2eTest, UnusableStallTimeIsWarnedAboutAndTheBridgeRuns) {
  for (const char* value : {"", "abc"}) {
    SCOPED_TRACE(value);
    ShortTempDir dir;
    DesktopStandIn desktop(dir.socket());
    ProcessOptions options = live_options({"--socket", dir.socket()});
    options.env.emplace_back(kBridgeStallVariable, value);
    auto child = start(options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(desktop.accept());
    ASSERT_TRUE(child->write_stdin("ping\n"));
    child->close_stdin();
    EXPECT_EQ(desktop.receive_to_end(), "ping\n");
    ProcessResult result = child->wait();
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    const std::string warning = " WARN ignoring an unusable bridge stall time error=\"" +
                                std::string(kBridgeStallVariable) + " must be a number, got \\\"" +
                                value + "\\\": " + (*value ? "invalid digit" : "no digits") +
                                "\" stall_ms=15000\n";
    EXPECT_EQ(count(result.err, "\n"), 3u) << result.err;
    EXPECT_EQ(count(result.err, warning), 1u) << result.err;
    EXPECT_LT(result.err.find(warning), result.err.find(connecting_line(dir.socket())));
    EXPECT_EQ(count(result.err, kEndedLine), 1u) << result.err;
  }
}

TEST(LiveBridgeE2eTest, ListenerAppearingLaterIsConnectedQuietly) {
  ShortTempDir dir;
  auto child = start(live_options({"--socket", dir.socket()}));
  ASSERT_TRUE(child);
  // The desktop's socket appears once the bridge has begun its attempts.
  ASSERT_TRUE(child->wait_for_stderr_text(connecting_line(dir.socket()), kWait)) << child->err();
  DesktopStandIn desktop(dir.socket());
  ASSERT_TRUE(desktop.accept());

  ASSERT_TRUE(child->write_stdin("ping\n"));
  EXPECT_EQ(desktop.receive(5), "ping\n");
  child->close_stdin();
  EXPECT_EQ(desktop.receive_to_end(), "");
  ProcessResult result = child->wait();
  EXPECT_TRUE(result.exited_with(0)) << result.err;
  // The failed attempts are not logged.
  expect_bridge_log(result.err, dir.socket());
}

TEST(LiveBridgeE2eTest, NobodyListeningFailsAfterTheFifteenSecondDeadline) {
#ifdef ZARN_SANITIZED
  GTEST_SKIP() << "the deadline is checked once, in the plain build";
#endif
  ShortTempDir dir;
  const auto begin = steady_clock::now();
  auto child = start(live_options({"--socket", dir.socket()}, InputMode::kNull));
  ASSERT_TRUE(child);
  // Logged just before the deadline is taken.
  ASSERT_TRUE(child->wait_for_stderr_text(connecting_line(dir.socket()), kWait)) << child->err();
  const auto connecting = steady_clock::now();
  ProcessResult result = child->wait();
  const auto end = steady_clock::now();

  EXPECT_TRUE(result.exited_with(1)) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_GE(end - begin, std::chrono::seconds(15));
  // At most one pause past the deadline, plus the process's exit.
  EXPECT_LT(end - connecting, milliseconds(16'500));
  const std::string report = refused_report(dir.socket(), "No such file or directory (os error 2)");
  EXPECT_TRUE(result.err.ends_with(report)) << result.err;
  EXPECT_EQ(count(result.err, "\n"), count(report, "\n") + 1) << result.err;
  EXPECT_EQ(count(result.err, connecting_line(dir.socket())), 1u) << result.err;
}

TEST(LiveBridgeE2eTest, OverlongPathFailsAtOnce) {
  const std::string path = "/tmp/" + std::string(99, 'z');  // 104 bytes
  const auto begin = steady_clock::now();
  ProcessResult result =
      run_process(binary_path(), live_options({"--socket", path}, InputMode::kNull));

  EXPECT_TRUE(result.exited_with(1)) << result.err;
  EXPECT_LT(steady_clock::now() - begin, std::chrono::seconds(10));  // no retrying
  EXPECT_TRUE(result.err.ends_with(refused_report(path, "path must be shorter than SUN_LEN")))
      << result.err;
}

TEST(LiveBridgeE2eTest, DefaultSocketLiesUnderTheApplicationDataDirectory) {
  ShortTempDir dir;
  const std::string home = dir.path() + "/home";
  const std::string expected = home + "/.local/share/dev.zarn.desktop/zarn-mcp.sock";
  std::filesystem::create_directories(home + "/.local/share/dev.zarn.desktop");
  std::filesystem::create_directories(dir.path() + "/xdg/dev.zarn.desktop");
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg;
    std::string socket;
  };
  const std::vector<Case> cases = {
      {"HOME", home, std::nullopt, expected},
      {"HOME ending in a slash", home + "/", std::nullopt, expected},
      {"relative XDG_DATA_HOME is ignored", home, "relative/data", expected},
      {"absolute XDG_DATA_HOME", home, dir.path() + "/xdg",
       dir.path() + "/xdg/dev.zarn.desktop/zarn-mcp.sock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopStandIn desktop(c.socket);
    ProcessOptions options = live_options({}, InputMode::kNull);
    options.env.emplace_back("HOME", c.home);
    options.env.emplace_back("XDG_DATA_HOME", c.xdg);
    auto child = start(options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(desktop.accept());
    EXPECT_EQ(desktop.receive_to_end(), "");
    ProcessResult result = child->wait();
    EXPECT_TRUE(result.exited_with(0)) << result.err;
    expect_bridge_log(result.err, c.socket);
    std::filesystem::remove(c.socket);
  }
}

// HOME empty or unset: the user database's home directory. Only the path is checked (the
// process is stopped before its deadline), since nothing may be created in the real home.
TEST(LiveBridgeE2eTest, EmptyOrUnsetHomeFallsBackToTheUserDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
    GTEST_SKIP() << "no home directory in the user database";
  }
  std::string base = entry->pw_dir;
  if (!base.ends_with('/')) base += '/';
  const std::string expected = base + ".local/share/dev.zarn.desktop/zarn-mcp.sock";
  for (std::optional<std::string> home :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    SCOPED_TRACE(home ? "empty" : "unset");
    ProcessOptions options = live_options({}, InputMode::kNull);
    options.env.emplace_back("HOME", home);
    options.env.emplace_back("XDG_DATA_HOME", std::nullopt);
    auto child = start(options);
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->wait_for_stderr_text(connecting_line(expected), kWait)) << child->err();
    child->send_signal(SIGKILL);
    (void)child->wait();
  }
}

}  // namespace
}  // namespace zarn::mcp::test
