#include "live_bridge.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "app_paths.hpp"
#include "server/blocking_pool.hpp"
#include "server/post_from_thread.hpp"
#include "utf8.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "zarn_mcp";
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

using Buffer = std::array<char, kBridgeBufferBytes>;

// A blocking call handed to the pool; the flag is set once the awaiting side has given up.
template <typename R>
using AbandonableCall = std::move_only_function<R(const std::atomic<bool>& abandoned)>;

// Runs `call` on the process's blocking pool and yields its result, like BlockingPool::run,
// except that the awaiting coroutine may give up on it: cancellation resumes the coroutine at
// once with nullopt, and when the call returns later its result is dropped without touching the
// coroutine or its executor, which may be gone by then (the process exiting while a read of
// standard input is still blocked). Whatever the call uses must therefore be owned by it.
template <typename R>
asio::awaitable<std::optional<R>> run_abandonable(AbandonableCall<R> call) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<R>)>(
      [](auto handler, AbandonableCall<R> blocking) {
        using Handler = decltype(handler);
        struct Pending {
          std::atomic<bool> abandoned{false};
          std::mutex mutex;
          std::optional<Handler> handler;  // guarded by mutex; taken by whoever completes it
        };
        auto take = [](Pending& p) {
          std::optional<Handler> taken;
          std::lock_guard lock(p.mutex);
          if (p.handler) {
            taken.emplace(std::move(*p.handler));
            p.handler.reset();
          }
          return taken;
        };

        auto pending = std::make_shared<Pending>();
        auto slot = asio::get_associated_cancellation_slot(handler);
        pending->handler.emplace(std::move(handler));
        if (slot.is_connected()) {
          // Runs on the thread that emits the cancellation: the coroutine's own.
          slot.assign([pending, take, slot](asio::cancellation_type type) mutable {
            if (type == asio::cancellation_type::none) return;
            pending->abandoned = true;
            std::optional<Handler> h = take(*pending);
            if (!h) return;  // the call's result is already on its way
            auto executor = asio::get_associated_executor(*h);
            asio::post(executor, [h = std::move(*h), slot]() mutable {
              slot.clear();
              std::move(h)(std::optional<R>());
            });
          });
        }
        BlockingPool::process_pool().submit(
            [pending, take, slot, blocking = std::move(blocking)]() mutable {
              R result = blocking(pending->abandoned);
              std::optional<Handler> h = take(*pending);
              if (!h) return;  // abandoned: nobody waits for this any more
              auto executor = asio::get_associated_executor(*h);
              detail::post_from_thread(
                  executor, [h = std::move(*h), slot, result = std::move(result)]() mutable {
                    slot.clear();
                    std::move(h)(std::optional<R>(std::move(result)));
                  });
            });
      },
      asio::use_awaitable, std::move(call));
}

// Whether the running coroutine has been cancelled. Checked before each operation: one started
// after the cancellation was emitted would not see it.
asio::awaitable<bool> cancelled() {
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

void wait_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// One read of up to a buffer's worth; 0 at end of input and after a failure alike.
std::size_t read_input(int fd, Buffer& buffer) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // A descriptor inherited in non-blocking mode.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_ready(fd, POLLIN);
      continue;
    }
    return 0;
  }
}

// Writes all of `bytes`; false after a failure. Stops early, also false, once abandoned.
bool write_output(int fd, std::string_view bytes, const std::atomic<bool>& abandoned) {
  while (!bytes.empty()) {
    if (abandoned) return false;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_ready(fd, POLLOUT);
      continue;
    }
    return false;
  }
  return true;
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

asio::awaitable<void> pump_stdin_to_socket(int input_fd, BridgeSocket& socket) {
  co_await asio::this_coro::throw_if_cancelled(false);
  // Shared with a pending read, which may outlive this coroutine.
  auto buffer = std::make_shared<Buffer>();
  for (;;) {
    if (co_await cancelled()) co_return;
    AbandonableCall<std::size_t> read = [input_fd, buffer](const std::atomic<bool>&) {
      return read_input(input_fd, *buffer);
    };
    std::optional<std::size_t> got = co_await run_abandonable(std::move(read));
    if (!got) co_return;
    if (*got == 0) break;
    if (co_await cancelled()) co_return;
    auto [ec, written] =
        co_await asio::async_write(socket, asio::buffer(buffer->data(), *got), kUseTuple);
    (void)written;
    if (ec) {
      if (co_await cancelled()) co_return;
      break;
    }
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
      return write_output(output_fd, std::string_view(buffer->data(), got), abandoned);
    };
    std::optional<bool> wrote = co_await run_abandonable(std::move(write));
    if (!wrote || !*wrote) co_return;
  }
  // Each chunk went straight to the descriptor: nothing is left to flush.
}

asio::awaitable<void> bridge_streams(BridgeSocket& socket, int input_fd, int output_fd) {
  using asio::experimental::awaitable_operators::operator||;
  // The first direction to end cancels the other, which returns at its next step.
  auto both = pump_stdin_to_socket(input_fd, socket) || pump_socket_to_stdout(socket, output_fd);
  co_await std::move(both);
}

asio::awaitable<std::expected<void, AppError>> run_live_bridge(std::optional<std::string> socket,
                                                               BridgeSettings settings) {
  std::string path;
  if (socket) {
    path = std::move(*socket);
  } else {
    std::expected<std::string, AppError> found = default_socket_path();
    if (!found) co_return std::unexpected(std::move(found.error()));
    path = std::move(*found);
  }
  const std::string shown = to_lossy_utf8(path);
  ZARN_LOG(kInfo, kTarget, "zarn-mcp connecting to desktop app", log::display("socket", shown));

  std::expected<BridgeSocket, IoError> connected = co_await connect_bridge(path, settings);
  if (!connected) {
    co_return std::unexpected(AppError{
        "connect bridge socket at " + shown + " \xE2\x80\x94 is the Zarn desktop app running?",
        {connected.error().message()}});
  }
  BridgeSocket& stream = *connected;
  co_await bridge_streams(stream, STDIN_FILENO, STDOUT_FILENO);
  ZARN_LOG(kInfo, kTarget, "zarn-mcp connection ended");
  boost::system::error_code ignored;
  stream.shutdown(BridgeSocket::shutdown_send, ignored);  // unless standard input ended first
  stream.close(ignored);
  co_return std::expected<void, AppError>{};
}

}  // namespace zarn::mcp
