/*
 * Starts a child with posix_spawn, connecting its standard streams to pipes, a socket pair, a
 * file, /dev/null or nothing, and hands the test's ends to a ChildProcess. Two reader threads
 * append stdout and stderr to their Streams, and a waiter thread reaps the child. All three
 * publish under mutex_ and wake changed_, which every wait method sleeps on until a deadline. The
 * test thread alone owns the stdin descriptor, which is made non-blocking so writes can keep to a
 * timeout. The destructor kills the child and joins all three threads.
 */
#include "process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

// Copied by build_environment when inherit_environment is set.
extern char** environ;

namespace zarn::mcp::test {

namespace {

// A negative end means it was never made; close_fd and start skip such ends.
struct Pipe {
  int read = -1;
  int write = -1;
};

// Resets to -1 even after closing, so a second call on the same field does nothing; fail and
// close_stdin rely on that.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// With O_CLOEXEC, neither end reaches the child except as the copy dup2 puts on 0, 1 or 2, since
// dup2 clears close-on-exec on the copy.
std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return std::unexpected(std::string("pipe2: ") + std::strerror(errno));
  return Pipe{fds[0], fds[1]};
}

// A connected pair of Unix stream sockets, as a pipe's two ends: the child's and the test's.
std::expected<Pipe, std::string> make_socket_pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return std::unexpected(std::string("socketpair: ") + std::strerror(errno));
  return Pipe{fds[0], fds[1]};
}

// Each override first erases every entry beginning with "NAME=", so a later override wins and
// inherited duplicates vanish; nullopt only erases. Example: inherited HOME=/a with {HOME, "/b"}
// leaves one HOME=/b, moved to the end.
std::vector<std::string> build_environment(const ProcessOptions& options) {
  std::vector<std::string> env;
  if (options.inherit_environment) {
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.env) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// The pointers stay valid only while `strings` lives unchanged; the trailing nullptr ends the
// array as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The test process must survive writing to a child that has gone.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

std::string binary_path() { return ZARN_MCP_BINARY; }

std::expected<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(
    const std::string& program, const ProcessOptions& options) {
  ignore_sigpipe_once();
  Pipe in, out, err;
  // Closes every end made so far; unmade ends are -1 and skipped, so this works at any stage,
  // including after a failed spawn.
  auto fail = [&](std::string message) {
    for (int* fd : {&in.read, &in.write, &out.read, &out.write, &err.read, &err.write}) {
      close_fd(*fd);
    }
    return std::unexpected(std::move(message));
  };
  // Unwanted pipes stay at -1, which later tells start not to close or read them.
  for (auto [pipe, wanted] : {std::pair{&in, options.stdin_mode == InputMode::kPipe},
                              std::pair{&out, options.stdout_mode == OutputMode::kCapture},
                              std::pair{&err, options.stderr_mode == OutputMode::kCapture}}) {
    if (!wanted) continue;
    auto made = make_pipe();
    if (!made) return fail(made.error());
    *pipe = *made;
  }
  // `in` is still unmade here because kPipe was not chosen; fds[0] becomes the child's end and
  // fds[1] the test's.
  if (options.stdin_mode == InputMode::kSocket) {
    auto made = make_socket_pair();
    if (!made) return fail(made.error());
    in = *made;
  }

  // The actions run in the child, in order, before the program is executed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (options.stdin_mode) {
    case InputMode::kPipe:
    case InputMode::kSocket:
      posix_spawn_file_actions_adddup2(&actions, in.read, 0);
      break;
    case InputMode::kFile:
      posix_spawn_file_actions_addopen(&actions, 0, options.stdin_file.c_str(), O_RDONLY, 0);
      break;
    case InputMode::kNull:
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case InputMode::kClosed:
      posix_spawn_file_actions_addclose(&actions, 0);
      break;
  }
  if (options.stdout_mode == OutputMode::kCapture) {
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  } else {
    // kClosed leaves the descriptor closed, so the child's writes to it fail instead of reaching
    // the test's own output.
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  if (options.stderr_mode == OutputMode::kCapture) {
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  } else {
    posix_spawn_file_actions_addclose(&actions, 2);
  }

  // The child starts with SIGPIPE at its default and no blocked signals, whatever the test
  // process has set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  // Without these flags, posix_spawn ignores the sets above.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_strings;
  // argv[0] may differ from the path actually executed.
  argv_strings.push_back(options.argv0.value_or(program));
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<std::string> env_strings = build_environment(options);
  std::vector<char*> envp = pointers(env_strings);

  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("posix_spawn " + program + ": " + std::strerror(rc));

  // The test must drop the child's ends: a write end still held here would keep the reader from
  // ever seeing end of file, and a held read end would keep writes from failing with EPIPE.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  // Non-blocking, so a full pipe gives EAGAIN and write_stdin_some can poll against its deadline
  // instead of blocking.
  if (in.write >= 0) ::fcntl(in.write, F_SETFL, ::fcntl(in.write, F_GETFL) | O_NONBLOCK);

  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->pid_ = pid;
  child->stdin_fd_ = in.write;
  // The threads keep this raw pointer; the destructor joins them before the members are destroyed.
  ChildProcess* self = child.get();
  if (out.read >= 0) {
    child->out_reader_ = std::thread([self, fd = out.read] { self->read_loop(fd, self->out_); });
  } else {
    // With no pipe the stream counts as ended at once, so wait() does not wait for an end that
    // never comes.
    child->out_.ended = true;
  }
  if (err.read >= 0) {
    child->err_reader_ = std::thread([self, fd = err.read] { self->read_loop(fd, self->err_); });
  } else {
    child->err_.ended = true;
  }
  child->waiter_ = std::thread([self] {
    // Wait without reaping, then reap under the lock: send_signal() checks `exited_` under the
    // same lock, so it never signals a pid that may have been reused.
    siginfo_t info{};
    // Retries only on EINTR; any other error falls through to waitpid.
    while (::waitid(P_PID, static_cast<id_t>(self->pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard lock(self->mutex_);
    int status = 0;
    while (::waitpid(self->pid_, &status, 0) < 0 && errno == EINTR) {
    }
    self->wait_status_ = status;
    self->exited_ = true;
    self->changed_.notify_all();
  });
  return child;
}

// Killing first lets the child's pipes close, so the readers can reach end of file before they are
// joined.
ChildProcess::~ChildProcess() {
  send_signal(SIGKILL);
  close_stdin();
  if (waiter_.joinable()) waiter_.join();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

// The read happens outside the lock so a blocked read never holds mutex_; end of file and any
// error other than EINTR both end the stream. The descriptor belongs to this loop, which closes
// it.
void ChildProcess::read_loop(int fd, Stream& stream) {
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      stream.ended = true;
      changed_.notify_all();
      break;
    }
    stream.data.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

bool ChildProcess::write_stdin(std::string_view bytes, std::chrono::milliseconds timeout) {
  return write_stdin_some(bytes, timeout) == bytes.size();
}

// Progress continues at once and EINTR retries. EAGAIN or a zero write polls for room until the
// deadline, and any other error, such as EPIPE, stops the loop. The result counts the bytes that
// went before stopping, for example only those that fit before the child stopped reading.
std::size_t ChildProcess::write_stdin_some(std::string_view bytes,
                                           std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t written = 0;
  while (written < bytes.size()) {
    if (stdin_fd_ < 0) break;
    ssize_t n = ::write(stdin_fd_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Time left is cut to whole milliseconds, so less than 1 ms counts as expired.
    if (left.count() <= 0) break;
    pollfd fd{stdin_fd_, POLLOUT, 0};
    ::poll(&fd, 1, static_cast<int>(left.count()));
  }
  return written;
}

bool ChildProcess::wait_for_stdin_read(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int unread = 0;
    // FIONREAD on the write end reports bytes still in the pipe; the loop polls every millisecond
    // and a failing ioctl gives false.
    if (stdin_fd_ < 0 || ::ioctl(stdin_fd_, FIONREAD, &unread) != 0) return false;
    if (unread == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }

void ChildProcess::end_stdin_writing() {
  // shutdown applies only to sockets; on a kPipe descriptor it fails and the pipe stays open, so
  // close_stdin ends a pipe.
  if (stdin_fd_ >= 0) ::shutdown(stdin_fd_, SHUT_WR);
}

bool ChildProcess::wait_for(const Stream& stream, const std::function<bool(std::string_view)>& done,
                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait also stops when the stream ends. The result re-evaluates `done`, so an ended stream
  // without a match gives false. `done` runs under mutex_, so it must not call out() or err(),
  // which lock the same mutex.
  changed_.wait_for(lock, timeout, [&] { return stream.ended || done(stream.data); });
  return done(stream.data);
}

bool ChildProcess::wait_for_stdout(const std::function<bool(std::string_view)>& done,
                                   std::chrono::milliseconds timeout) {
  return wait_for(out_, done, timeout);
}

bool ChildProcess::wait_for_stderr(const std::function<bool(std::string_view)>& done,
                                   std::chrono::milliseconds timeout) {
  return wait_for(err_, done, timeout);
}

bool ChildProcess::wait_for_stdout_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for_stdout(
      [text](std::string_view out) { return out.find(text) != std::string_view::npos; }, timeout);
}

bool ChildProcess::wait_for_stderr_text(std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for_stderr(
      [text](std::string_view err) { return err.find(text) != std::string_view::npos; }, timeout);
}

std::string ChildProcess::out() const {
  // Returned as a copy because the reader threads keep appending.
  std::lock_guard lock(mutex_);
  return out_.data;
}

std::string ChildProcess::err() const {
  std::lock_guard lock(mutex_);
  return err_.data;
}

void ChildProcess::send_signal(int sig) {
  std::lock_guard lock(mutex_);
  // Only before the reap, and never for pid 0 or -1, which kill would apply to process groups.
  if (!exited_ && pid_ > 0) ::kill(pid_, sig);
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  ProcessResult result;
  std::unique_lock lock(mutex_);
  auto finished = [&] { return exited_ && out_.ended && err_.ended; };
  // At the timeout the child is killed only if not yet reaped. A reaped child whose pipes are
  // still held by something it started gets the grace wait without timed_out being set.
  if (!changed_.wait_for(lock, timeout, finished)) {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      result.timed_out = true;
    }
    // Once the child is gone its pipes end, unless something it started still holds them.
    changed_.wait_for(lock, std::chrono::seconds(10), finished);
  }
  // If even the grace wait ends before the reap, both exit_status and signal stay empty.
  if (exited_) {
    if (WIFEXITED(wait_status_)) result.exit_status = WEXITSTATUS(wait_status_);
    if (WIFSIGNALED(wait_status_)) result.signal = WTERMSIG(wait_status_);
  }
  result.out = out_.data;
  result.err = err_.data;
  return result;
}

ProcessResult run_process(const std::string& program, const ProcessOptions& options,
                          std::string_view input, std::chrono::milliseconds timeout) {
  auto child = ChildProcess::start(program, options);
  if (!child) {
    ADD_FAILURE() << child.error();
    return {};
  }
  // Other input modes ignore `input`. The write's result is ignored: a child that stops reading
  // shows in the returned result.
  if (options.stdin_mode == InputMode::kPipe || options.stdin_mode == InputMode::kSocket) {
    (*child)->write_stdin(input, timeout);
    (*child)->close_stdin();
  }
  // The same timeout covers both writing and waiting, so a call can take about twice the timeout,
  // plus the grace wait.
  return (*child)->wait(timeout);
}

}  // namespace zarn::mcp::test
