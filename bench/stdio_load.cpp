// Load driver for the stdio transport. It spawns a server command (zarn-mcp serve --stdio, or the
// echo ceiling) with pipes, runs one measurement and prints the results as key=value pairs on one
// line, which bench/run turns into its table. The same code drives the program and its ceiling.
//
// Usage: stdio_load MODE [OPTIONS] -- COMMAND [ARGS...]
//   sizes    answer each --request once and write the reply sizes to --table for the ceiling
//   burst    write --count requests in one go while a second thread reads the replies
//   serial   one request at a time, --count times or for --seconds (at least 5 times), whichever
//            ends first
//   startup  spawn, initialize, first reply; --runs times
// A request is given as its text after `{"jsonrpc":"2.0","id":N,`, e.g. '"method":"ping"}'; several
// --request options make a burst cycle through them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Ids of one width keep every reply to one request kind the same size, so that the ceiling can
// answer with a fixed line and a burst can be checked by its total byte count.
constexpr std::uint64_t kFirstId = 1'000'000;
constexpr std::uint64_t kLastId = 9'999'999;
constexpr std::size_t kIdWidth = 7;
constexpr std::size_t kMinSamples = 5;

constexpr std::string_view kInitialize =
    R"("method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"zarn-bench","version":"1"}}})";
constexpr std::string_view kInitialized =
    "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n";

[[noreturn]] void fail(std::string_view what) {
  std::fprintf(stderr, "stdio_load: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

[[noreturn]] void fail_errno(std::string_view what) {
  fail(std::string(what) + ": " + std::strerror(errno));
}

void append_request(std::string& out, std::uint64_t id, std::string_view request) {
  out += R"({"jsonrpc":"2.0","id":)";
  out += std::to_string(id);
  out += ',';
  out += request;
  out += '\n';
}

std::string request_line(std::uint64_t id, std::string_view request) {
  std::string line;
  append_request(line, id, request);
  return line;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("write to server");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A server process with a pipe on each of standard input and output, its standard error sent to
// a file as a client would. The destructor does not wait: call finish().
class Child {
 public:
  Child(const std::vector<std::string>& command, const std::string& stderr_path) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail_errno("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      errno = rc;
      fail_errno("spawn " + command[0]);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int input() const { return in_; }
  int output() const { return out_; }

  // Closes standard input, which ends the server, and waits for it. Fails unless it exits with
  // status 0: a run whose server failed measures nothing.
  rusage finish() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    int status = 0;
    rusage usage{};
    while (::wait4(pid_, &status, 0, &usage) < 0) {
      if (errno != EINTR) fail_errno("wait4");
    }
    ::close(out_);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("server did not exit with status 0");
    return usage;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

// Reads the server's output line by line. A view it returns is valid until the next call.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(1 << 16) {}

  // The next line without its line feed. End of output fails the run: a server that stops
  // answering is broken, and waiting for it would hang.
  std::string_view next() {
    for (;;) {
      auto* nl = static_cast<char*>(std::memchr(buf_.data() + begin_, '\n', end_ - begin_));
      if (nl) {
        std::string_view line(buf_.data() + begin_, nl - (buf_.data() + begin_));
        begin_ = static_cast<std::size_t>(nl - buf_.data()) + 1;
        return line;
      }
      if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      }
      if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
      ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_errno("read from server");
      }
      if (n == 0) fail("server closed its output before replying");
      end_ += static_cast<std::size_t>(n);
    }
  }

  std::size_t buffered() const { return end_ - begin_; }

 private:
  int fd_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// A reply counts only when it is the result for the id sent and, for a tool, not a tool error:
// an error reply is short and cheap, and would flatter the figures.
void check_reply(std::string_view reply, std::uint64_t id) {
  std::string head = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)";
  if (!reply.starts_with(head) || reply.find(R"("isError":true)") != std::string_view::npos) {
    fail("unexpected reply to id " + std::to_string(id) + ": " + std::string(reply.substr(0, 300)));
  }
}

struct Options {
  std::string mode;
  std::vector<std::string> requests;
  std::uint64_t count = 20'000;
  double seconds = 0;  // 0: no time limit
  int runs = 20;
  std::string stderr_path = "/dev/null";
  std::string table_path;
  std::vector<std::string> command;
};

// A started and initialized server that has answered each request kind once. The first call of
// a kind pays one-time costs (building the skill catalogue, preparing statements) that a long
// session pays once, so they stay out of the timed part; the replies give each kind's size.
class Session {
 public:
  explicit Session(const Options& options)
      : child_(options.command, options.stderr_path), reader_(child_.output()) {
    init_size_ = round_trip(kInitialize);
    write_all(child_.input(), kInitialized);
    for (const auto& r : options.requests) sizes_.push_back(round_trip(r));
  }

  // Sends one request and waits for its reply; returns the reply's length without line feed.
  std::size_t round_trip(std::string_view request) {
    std::uint64_t id = take_id();
    write_all(child_.input(), request_line(id, request));
    std::string_view reply = reader_.next();
    check_reply(reply, id);
    return reply.size();
  }

  std::uint64_t take_id() {
    if (next_id_ > kLastId) fail("too many requests for fixed-width ids");
    return next_id_++;
  }

  Child& child() { return child_; }
  LineReader& reader() { return reader_; }
  std::size_t init_size() const { return init_size_; }
  const std::vector<std::size_t>& sizes() const { return sizes_; }

 private:
  Child child_;
  LineReader reader_;
  std::uint64_t next_id_ = kFirstId;
  std::size_t init_size_ = 0;
  std::vector<std::size_t> sizes_;
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return 0;
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

long cpu_micros(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000L + u.ru_utime.tv_usec +
         u.ru_stime.tv_usec;
}

int run_sizes(const Options& options) {
  if (options.table_path.empty()) fail("sizes needs --table");
  Session session(options);
  std::ofstream table(options.table_path);
  table << session.init_size() - kIdWidth << ' ' << kInitialize << '\n';
  std::printf("initialize=%zu", session.init_size());
  for (std::size_t i = 0; i < options.requests.size(); ++i) {
    table << session.sizes()[i] - kIdWidth << ' ' << options.requests[i] << '\n';
    std::printf(" size%zu=%zu", i, session.sizes()[i]);
  }
  std::printf("\n");
  session.child().finish();
  if (!table) fail("cannot write " + options.table_path);
  return 0;
}

int run_burst(const Options& options) {
  Session session(options);
  std::string batch;
  std::size_t expected_bytes = 0;
  for (std::uint64_t i = 0; i < options.count; ++i) {
    std::size_t kind = i % options.requests.size();
    append_request(batch, session.take_id(), options.requests[kind]);
    expected_bytes += session.sizes()[kind] + 1;
  }
  if (session.reader().buffered() != 0) fail("server sent more than it was asked for");

  // The writer runs on its own thread so the server's replies are drained while requests are
  // still going in; with one thread both pipes would fill and the two sides would deadlock.
  auto start = Clock::now();
  std::thread writer([&] { write_all(session.child().input(), batch); });
  std::vector<char> buf(1 << 20);
  std::uint64_t lines = 0;
  std::size_t bytes = 0;
  while (lines < options.count) {
    ssize_t n = ::read(session.child().output(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno("read from server");
    }
    if (n == 0) fail("server closed its output in the middle of a burst");
    lines += static_cast<std::uint64_t>(std::count(buf.data(), buf.data() + n, '\n'));
    bytes += static_cast<std::size_t>(n);
  }
  auto elapsed = Clock::now() - start;
  writer.join();
  rusage usage = session.child().finish();
  if (bytes != expected_bytes) {
    fail("burst replies held " + std::to_string(bytes) + " bytes, expected " +
         std::to_string(expected_bytes));
  }
  double seconds = micros(elapsed) / 1e6;
  std::printf("requests=%llu seconds=%.6f rps=%.1f maxrss_kib=%ld cpu_us_per_req=%.3f\n",
              static_cast<unsigned long long>(options.count), seconds,
              static_cast<double>(options.count) / seconds, usage.ru_maxrss,
              static_cast<double>(cpu_micros(usage)) / static_cast<double>(options.count));
  return 0;
}

int run_serial(const Options& options) {
  Session session(options);
  const std::string& request = options.requests.front();
  std::vector<double> latencies;
  auto start = Clock::now();
  auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(options.seconds));
  for (std::uint64_t i = 0; i < options.count; ++i) {
    auto t0 = Clock::now();
    session.round_trip(request);
    auto t1 = Clock::now();
    latencies.push_back(micros(t1 - t0));
    // A few samples even for slow calls, so that the median means something.
    if (options.seconds > 0 && t1 >= deadline && latencies.size() >= kMinSamples) break;
  }
  double seconds = micros(Clock::now() - start) / 1e6;
  rusage usage = session.child().finish();
  std::sort(latencies.begin(), latencies.end());
  std::printf(
      "requests=%zu seconds=%.6f rps=%.1f p50_us=%.2f p99_us=%.2f reply_bytes=%zu "
      "maxrss_kib=%ld\n",
      latencies.size(), seconds, static_cast<double>(latencies.size()) / seconds,
      percentile(latencies, 0.50), percentile(latencies, 0.99), session.sizes().front(),
      usage.ru_maxrss);
  return 0;
}

int run_startup(const Options& options) {
  std::vector<double> times;
  long maxrss = 0;
  for (int r = 0; r < options.runs; ++r) {
    auto start = Clock::now();
    Child child(options.command, options.stderr_path);
    write_all(child.input(), request_line(kFirstId, kInitialize));
    LineReader reader(child.output());
    std::string_view reply = reader.next();
    times.push_back(micros(Clock::now() - start));
    check_reply(reply, kFirstId);
    maxrss = std::max(maxrss, child.finish().ru_maxrss);
  }
  std::sort(times.begin(), times.end());
  std::printf("runs=%zu median_us=%.1f min_us=%.1f max_us=%.1f maxrss_kib=%ld\n", times.size(),
              percentile(times, 0.5), times.front(), times.back(), maxrss);
  return 0;
}

std::uint64_t parse_count(std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    fail("bad number: " + std::string(text));
  return v;
}

Options parse_options(int argc, char** argv) {
  if (argc < 2) fail("usage: stdio_load sizes|burst|serial|startup [OPTIONS] -- COMMAND [ARGS...]");
  Options o;
  o.mode = argv[1];
  int i = 2;
  auto value = [&](std::string_view name) -> std::string {
    if (i + 1 >= argc) fail(std::string(name) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") {
      o.command.assign(argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--request") {
      o.requests.push_back(value(arg));
    } else if (arg == "--count") {
      o.count = parse_count(value(arg));
    } else if (arg == "--seconds") {
      o.seconds = std::strtod(value(arg).c_str(), nullptr);
    } else if (arg == "--runs") {
      o.runs = static_cast<int>(parse_count(value(arg)));
    } else if (arg == "--stderr") {
      o.stderr_path = value(arg);
    } else if (arg == "--table") {
      o.table_path = value(arg);
    } else {
      fail("unknown option " + std::string(arg));
    }
  }
  if (o.command.empty()) fail("no server command after --");
  if (o.mode != "startup" && o.requests.empty()) fail(o.mode + " needs at least one --request");
  if (o.count == 0 || o.runs <= 0) fail("--count and --runs must be positive");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // A server that dies makes writes fail with EPIPE instead of killing the driver silently, and a
  // server that hangs is cut off by the alarm rather than stalling the whole run.
  ::signal(SIGPIPE, SIG_IGN);
  ::alarm(300);
  Options options = parse_options(argc, argv);
  if (options.mode == "sizes") return run_sizes(options);
  if (options.mode == "burst") return run_burst(options);
  if (options.mode == "serial") return run_serial(options);
  if (options.mode == "startup") return run_startup(options);
  fail("unknown mode " + options.mode);
}
