#pragma once
// Runs a program as a child process for end-to-end tests: chosen arguments, environment and
// standard streams; stdout and stderr collected as they arrive; every wait has a deadline, after
// which the child is killed. Methods of one ChildProcess are for one test thread.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zarn::mcp::test {

inline constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

// The zarn-mcp binary under test.
[[nodiscard]] std::string binary_path();

enum class InputMode {
  kPipe,    // a pipe the test feeds with write_stdin() and ends with close_stdin()
  kSocket,  // a Unix stream socket pair, as Node gives its children: fed and ended like kPipe,
            // or half-closed with end_stdin_writing()
  kFile,    // the regular file ProcessOptions::stdin_file, opened for reading
  kNull,    // /dev/null: end of input at once
  kClosed,  // descriptor 0 closed in the child
};

enum class OutputMode {
  kCapture,  // a pipe read into out() / err()
  kClosed,   // the descriptor closed in the child
};

struct ProcessOptions {
  std::vector<std::string> args;     // the arguments after argv[0]
  std::optional<std::string> argv0;  // argv[0]; the program's path when absent
  bool inherit_environment = true;
  // Applied in order on top of the (inherited or empty) environment: a value sets the variable,
  // nullopt removes it. Values may hold any bytes but NUL.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  InputMode stdin_mode = InputMode::kPipe;
  std::string stdin_file;  // for InputMode::kFile
  OutputMode stdout_mode = OutputMode::kCapture;
  OutputMode stderr_mode = OutputMode::kCapture;
};

struct ProcessResult {
  std::optional<int> exit_status;  // set when the child exited
  std::optional<int> signal;       // set when a signal ended it
  bool timed_out = false;          // killed with SIGKILL at the deadline
  std::string out;
  std::string err;

  [[nodiscard]] bool exited_with(int status) const { return exit_status == status; }
  [[nodiscard]] bool killed_by(int sig) const { return signal == sig; }
};

class ChildProcess {
 public:
  // Starts `program`; the error says why it could not be started.
  [[nodiscard]] static std::expected<std::unique_ptr<ChildProcess>, std::string> start(
      const std::string& program, const ProcessOptions& options);

  // Kills the child if it still runs and joins the helper threads.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's standard input (kPipe). False when stdin is closed, the
  // child stopped reading (EPIPE), or the pipe stayed full until the timeout.
  bool write_stdin(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultTimeout);
  // As write_stdin(), and yields how many of `bytes` were written.
  std::size_t write_stdin_some(std::string_view bytes,
                               std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until the child has read everything written to its standard input (kPipe): the pipe
  // holds nothing. False when the timeout passed first, or stdin is closed.
  bool wait_for_stdin_read(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Ends the child's standard input. Safe to call more than once.
  void close_stdin();
  // Ends the child's standard input (kSocket) by shutting down the writing of the test's end, as
  // Node's `stdin.end()` does; the test's end stays open.
  void end_stdin_writing();

  // Wait until `done` holds for everything the child has written to stdout (stderr) so far.
  // False when the stream ended or the timeout passed first.
  bool wait_for_stdout(const std::function<bool(std::string_view)>& done,
                       std::chrono::milliseconds timeout = kDefaultTimeout);
  bool wait_for_stderr(const std::function<bool(std::string_view)>& done,
                       std::chrono::milliseconds timeout = kDefaultTimeout);
  // Shorthands: wait until the stream holds `text`.
  bool wait_for_stdout_text(std::string_view text,
                            std::chrono::milliseconds timeout = kDefaultTimeout);
  bool wait_for_stderr_text(std::string_view text,
                            std::chrono::milliseconds timeout = kDefaultTimeout);

  [[nodiscard]] std::string out() const;
  [[nodiscard]] std::string err() const;

  void send_signal(int sig);

  // Waits for the child to end and for both streams to reach their end; at the timeout the
  // child is killed with SIGKILL and `timed_out` is set. Leaves stdin as it is.
  ProcessResult wait(std::chrono::milliseconds timeout = kDefaultTimeout);

 private:
  struct Stream {
    std::string data;
    bool ended = false;
  };

  ChildProcess() = default;
  void read_loop(int fd, Stream& stream);
  bool wait_for(const Stream& stream, const std::function<bool(std::string_view)>& done,
                std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;  // owned by the test thread
  std::thread out_reader_;
  std::thread err_reader_;
  std::thread waiter_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  Stream out_;
  Stream err_;
  bool exited_ = false;
  int wait_status_ = 0;
};

// Starts `program`, writes `input` to its standard input and closes it (kPipe), then waits as
// ChildProcess::wait does. A child that cannot be started fails the calling test and gives an
// empty result.
[[nodiscard]] ProcessResult run_process(const std::string& program, const ProcessOptions& options,
                                        std::string_view input = {},
                                        std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace zarn::mcp::test
