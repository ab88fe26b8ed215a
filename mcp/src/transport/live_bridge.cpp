#include "transport/live_bridge.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/sockios.h>  // SIOCOUTQ
#endif
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "io/blocking_pool.hpp"
#include "io/fd_io.hpp"
#include "io/use_tuple.hpp"
#include "io/write_queue.hpp"
#include "transport/peer_backlog.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "zarn_mcp";
using Buffer = std::array<char, kBridgeBufferBytes>;

// Whether the running coroutine has been cancelled. Checked before each operation: one started
// after the cancellation was emitted would not see it.
asio::awaitable<bool> cancelled() {
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

// One connection attempt, without retrying.
asio::awaitable<std::expected<BridgeSocket, IoError>> connect_once(asio::any_io_executor executor,
                                                                   const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    co_return std::unexpected(IoError::custom("paths must not contain interior null bytes"));
  }
  if (path.size() > kMaxSocketPathBytes) {
    co_return std::unexpected(IoError::custom("path must be shorter than SUN_LEN"));
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) co_return std::unexpected(IoError::from_errno(errno));
  BridgeSocket socket(executor);
  boost::system::error_code ec;
  socket.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    co_return std::unexpected(IoError::from_error_code(ec));
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The terminating NUL counts, except for an empty path (which the kernel rejects).
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() +
                                             (path.empty() ? 0 : 1));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) co_return socket;
  const int err = errno;
  if (err != EINPROGRESS && err != EINTR) co_return std::unexpected(IoError::from_errno(err));

  // Still in progress: writable once it is settled one way or the other.
  auto [wait_error] = co_await socket.async_wait(BridgeSocket::wait_write, kUseTuple);
  if (wait_error) co_return std::unexpected(IoError::from_error_code(wait_error));
  int pending = 0;
  socklen_t size = sizeof pending;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) < 0) {
    co_return std::unexpected(IoError::from_errno(errno));
  }
  if (pending != 0) co_return std::unexpected(IoError::from_errno(pending));
  co_return socket;
}

// The desktop application is not up yet, or has not started listening.
bool is_retried(const IoError& error) {
  const std::optional<int> err = error.os_error();
  return err == ENOENT || err == ECONNREFUSED;
}

// Whether standard input holds all it will ever hold, seen without reading it: a regular file,
// or a pipe, socket or terminal whose writer has hung up or shut down its writing, whether or not
// bytes are left in it.
bool input_has_ended(int fd) {
  struct stat status{};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return true;
  short events = 0;
#ifdef POLLRDHUP
  events = POLLRDHUP;  // a socket whose peer shut down only its writing shows no POLLHUP
#endif
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL | events)) != 0;
}

// Bytes written to `fd` that its peer has not read yet, where the system tells. On a Unix
// socket the count drops only as the peer finishes each chunk that a write made.
std::optional<int> coarse_unread_bytes(int fd) {
#ifdef SIOCOUTQ
  int unread = 0;
  if (::ioctl(fd, SIOCOUTQ, &unread) == 0) return unread;
#else
  (void)fd;
#endif
  return std::nullopt;
}

// Whether the desktop application is taking what is queued for it. Where the system shows the
// unread bytes of the socket's peer, exactly: a byte read counts. Elsewhere, as far as the
// sending side sees: the writer hands bytes to the socket, or the socket's unread bytes drop.
class DeliveryProgress {
 public:
  DeliveryProgress(const WriteQueue& queue, int fd) : queue_(queue), fd_(fd) {}

  [[nodiscard]] int fd() const { return fd_; }

  // Whether bytes were taken since the last call (the first call tells nothing).
  bool advanced() {
    if (!backlog_) backlog_.emplace(fd_);
    // Handed bytes first: a write between the two readings makes `taken` lower, not higher.
    const std::uint64_t handed = queue_.written_bytes();
    const std::optional<std::uint64_t> unread = backlog_->unread_bytes();
    bool moved;
    if (unread) {
      // Only the peer's reading lowers its unread bytes. The difference counts what it read
      // while more came in; it lags behind a write still under way on a blocking socket.
      const std::uint64_t taken = handed - std::min(handed, *unread);
      moved = (unread_ && *unread < *unread_) || taken > taken_;
      taken_ = std::max(taken, taken_);
    } else {
      const std::optional<int> unsent = coarse_unread_bytes(fd_);
      moved = handed != handed_ || (unsent && unsent_ && *unsent < *unsent_);
      unsent_ = unsent;
    }
    handed_ = handed;
    unread_ = unread;
    return moved;
  }

 private:
  const WriteQueue& queue_;
  int fd_;
  std::optional<PeerBacklog> backlog_;  // made on first use: most bridges never wait
  std::uint64_t handed_ = 0;
  std::optional<std::uint64_t> unread_;  // by the peer, exactly
  std::uint64_t taken_ = 0;
  std::optional<int> unsent_;  // in whole buffers
};

// Watches the desktop application take what is queued for it while the copy waits: for room in
// the queue (`input_fd` is standard input), or for the writer to finish after the end of input
// (`input_fd` is -1). True once input has ended and the desktop has taken nothing for
// `stall_timeout` since the later of that end and the last byte it took; false when cancelled.
// Stalled, or cancelled while the queue is still full or the writer drains, it shuts the socket
// down both ways, so that a write waiting for the desktop fails and the wait ends
// (shutting down the write side alone does not wake a wait for writability).
asio::awaitable<bool> watch_for_stall(const WriteQueue& queue, DeliveryProgress& progress,
                                      int input_fd,
                                      std::chrono::steady_clock::duration stall_timeout) {
  co_await asio::this_coro::throw_if_cancelled(false);
  using std::chrono::milliseconds;
  const auto check_every = std::clamp<std::chrono::steady_clock::duration>(
      stall_timeout / 8, milliseconds(1), milliseconds(250));
  const int fd = progress.fd();
  const bool draining = input_fd < 0;
  bool ended = draining;
  (void)progress.advanced();
  auto last_taken = std::chrono::steady_clock::now();
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    pause.expires_after(check_every);
    auto [ec] = co_await pause.async_wait(kUseTuple);
    if (ec || co_await cancelled()) {
      // Made room, or abandoned (which, while the queue is full, only a shutdown ends).
      if (draining || !queue.has_room()) ::shutdown(fd, SHUT_RDWR);
      co_return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (progress.advanced()) {
      last_taken = now;
    } else if (!ended) {
      ended = input_has_ended(input_fd);
      if (ended) last_taken = now;
    } else if (now - last_taken >= stall_timeout) {
      ::shutdown(fd, SHUT_RDWR);
      co_return true;
    }
  }
}

}  // namespace

asio::awaitable<std::expected<BridgeSocket, IoError>> connect_bridge(std::string path,
                                                                     BridgeSettings settings) {
  const auto deadline = std::chrono::steady_clock::now() + settings.connect_deadline;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  for (;;) {
    std::expected<BridgeSocket, IoError> attempt = co_await connect_once(executor, path);
    if (attempt) co_return std::move(attempt);
    // Compared after the failure, so one that comes just before the deadline still gets one
    // more pause and attempt.
    if (!is_retried(attempt.error()) || std::chrono::steady_clock::now() >= deadline) {
      co_return std::move(attempt);
    }
    asio::steady_timer pause(executor, settings.retry_pause);
    auto [ec] = co_await pause.async_wait(kUseTuple);
    if (ec) co_return std::move(attempt);  // cancelled
  }
}

asio::awaitable<void> pump_stdin_to_socket(int input_fd, BridgeSocket& socket,
                                           std::chrono::steady_clock::duration stall_timeout) {
  using asio::experimental::awaitable_operators::operator||;
  co_await asio::this_coro::throw_if_cancelled(false);
  // The socket's own writer, so that reading goes on while a write waits for the desktop.
  WriteQueue::Options options;
  options.room = kBridgeQueueBytes;
  WriteQueue to_desktop(socket.native_handle(), BlockingPool::process_pool(), options);
  DeliveryProgress progress(to_desktop, socket.native_handle());
  // Shared with a pending read, which may outlive this coroutine.
  auto buffer = std::make_shared<Buffer>();
  bool stalled = false;
  for (;;) {
    if (co_await cancelled()) break;
    // A failed read ends the copy like the end of input.
    AbandonableCall<std::size_t> read = [input_fd, buffer](const std::atomic<bool>&) {
      return read_some(input_fd, buffer->data(), buffer->size()).value_or(0);
    };
    std::optional<std::size_t> got =
        co_await BlockingPool::process_pool().run_abandonable(std::move(read));
    if (!got || *got == 0) break;
    if (!to_desktop.push(std::string(buffer->data(), *got))) break;
    if (to_desktop.has_room()) continue;
    // Read-ahead full: standard input waits, and its end is watched for without reading it.
    auto room = to_desktop.wait_for_room() ||
                watch_for_stall(to_desktop, progress, input_fd, stall_timeout);
    const std::variant<std::monostate, bool> woken = co_await std::move(room);
    if (woken.index() == 1 && std::get<1>(woken)) {
      stalled = true;
      break;
    }
  }
  if (stalled || co_await cancelled()) {
    // Abandoned, or given up on: what is queued is dropped, and a write waiting for the desktop
    // ends.
    ::shutdown(socket.native_handle(), SHUT_RDWR);
    co_await to_desktop.close();
  } else {
    // What is queued goes on to the desktop application for as long as it takes bytes.
    auto drain = to_desktop.close() || watch_for_stall(to_desktop, progress, -1, stall_timeout);
    co_await std::move(drain);
  }
  // The desktop application sees the end of its input, however the copy ended.
  boost::system::error_code ignored;
  socket.shutdown(BridgeSocket::shutdown_send, ignored);
}

asio::awaitable<void> pump_socket_to_stdout(BridgeSocket& socket, int output_fd) {
  co_await asio::this_coro::throw_if_cancelled(false);
  // Shared with a pending write, which may outlive this coroutine.
  auto buffer = std::make_shared<Buffer>();
  for (;;) {
    if (co_await cancelled()) co_return;
    auto [ec, got] = co_await socket.async_read_some(asio::buffer(*buffer), kUseTuple);
    if (ec || got == 0) co_return;  // closed by the peer, failed or cancelled
    if (co_await cancelled()) co_return;
    AbandonableCall<bool> write = [output_fd, buffer, got](const std::atomic<bool>& abandoned) {
      return write_all(output_fd, std::string_view(buffer->data(), got), &abandoned).has_value();
    };
    std::optional<bool> wrote =
        co_await BlockingPool::process_pool().run_abandonable(std::move(write));
    if (!wrote || !*wrote) co_return;
  }
  // Each chunk went straight to the descriptor: nothing is left to flush.
}

asio::awaitable<void> bridge_streams(BridgeSocket& socket, int input_fd, int output_fd,
                                     std::chrono::steady_clock::duration stall_timeout) {
  using asio::experimental::awaitable_operators::operator||;
  // The first direction to end cancels the other, which returns at its next step.
  auto both = pump_stdin_to_socket(input_fd, socket, stall_timeout) ||
              pump_socket_to_stdout(socket, output_fd);
  co_await std::move(both);
}

asio::awaitable<std::expected<void, IoError>> run_live_bridge(std::string path,
                                                              BridgeSettings settings) {
  ZARN_LOG(kInfo, kTarget, "zarn-mcp connecting to desktop app",
           log::display("socket", base::to_lossy_utf8(path)));
  std::expected<BridgeSocket, IoError> connected = co_await connect_bridge(path, settings);
  if (!connected) co_return std::unexpected(std::move(connected.error()));
  BridgeSocket& stream = *connected;
  co_await bridge_streams(stream, STDIN_FILENO, STDOUT_FILENO, settings.stall_timeout);
  ZARN_LOG(kInfo, kTarget, "zarn-mcp connection ended");
  boost::system::error_code ignored;
  stream.shutdown(BridgeSocket::shutdown_send, ignored);  // unless standard input ended first
  stream.close(ignored);
  co_return std::expected<void, IoError>{};
}

}  // namespace zarn::mcp
