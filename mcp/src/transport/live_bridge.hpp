#pragma once
// Live mode: connects to the desktop application's Unix socket and copies bytes unchanged
// between standard input/output and that socket until either direction ends. Everything here
// runs in the main routine's coroutine; blocking reads and writes of standard input and output
// go to BlockingPool::process_pool(), whose threads may still be blocked in a read of standard
// input when the bridge ends (such a read cannot be cancelled; the process exits regardless).

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "io/io_error.hpp"

namespace zarn::mcp {

using BridgeSocket = boost::asio::local::stream_protocol::socket;

// The longest socket path accepted: the address holds 104 bytes with the terminating NUL.
inline constexpr std::size_t kMaxSocketPathBytes = 103;
// One buffer of this size per copy direction.
inline constexpr std::size_t kBridgeBufferBytes = 8192;

// Bytes of standard input read ahead while the desktop application is slow to take them.
inline constexpr std::size_t kBridgeQueueBytes = 65536;

struct BridgeSettings {
  // Measured on the monotonic clock from just before the first connection attempt.
  std::chrono::steady_clock::duration connect_deadline = std::chrono::seconds(15);
  // The wait after a failed attempt that is retried.
  std::chrono::steady_clock::duration retry_pause = std::chrono::milliseconds(250);
  // After the end of standard input, what is left of it goes on to the desktop application for
  // as long as it takes bytes; once it has read none for this long, the rest is dropped.
  std::chrono::steady_clock::duration stall_timeout = std::chrono::seconds(15);
};

// Logs "zarn-mcp connecting to desktop app" with `path` (relative to the working directory when
// relative), connects, copies standard input and output in both directions until the first of
// them ends, logs "zarn-mcp connection ended" and succeeds. Fails with the last attempt's error
// when no connection could be made. Failures while copying are not errors.
[[nodiscard]] boost::asio::awaitable<std::expected<void, IoError>> run_live_bridge(
    std::string path, BridgeSettings settings = {});

// Connects a stream socket to `path`. Attempts that fail with ENOENT or ECONNREFUSED are
// repeated after `retry_pause` while the deadline has not passed; any other failure ends at
// once. A path longer than kMaxSocketPathBytes or holding a NUL byte fails without an attempt
// ("path must be shorter than SUN_LEN", "paths must not contain interior null bytes"). The
// error is the last attempt's.
[[nodiscard]] boost::asio::awaitable<std::expected<BridgeSocket, IoError>> connect_bridge(
    std::string path, BridgeSettings settings = {});

// Copies `input_fd` to the socket until end of input or a failed read or write, then shuts
// down the socket's write side. Reads run on the blocking pool and go ahead of the socket's
// writer by up to kBridgeQueueBytes; beyond that, input waits unread while its end is watched
// for without reading it (a pipe or socket whose writer hung up or shut down its writing, or a
// regular file). Once input has ended, what is queued and what input still holds go on to the
// desktop application for as long as it takes bytes; after `stall_timeout` with none taken, the
// socket is shut down both ways, which ends a write waiting for it, and the rest is dropped.
// Cancelled (terminal cancellation of the awaiting coroutine), it drops what is queued, shuts the
// socket down both ways and returns, leaving a pending read to finish on its own. Nothing is
// reported.
[[nodiscard]] boost::asio::awaitable<void> pump_stdin_to_socket(
    int input_fd, BridgeSocket& socket,
    std::chrono::steady_clock::duration stall_timeout = BridgeSettings().stall_timeout);

// Copies the socket to `output_fd` until the peer closes or a read or write fails. Each chunk
// read is written out whole (on the blocking pool, with no buffering of our own) before the
// next read, so nothing waits for a buffer to fill. Cancelled, it returns at once; a write in
// progress stops before its next partial write. Nothing is reported.
[[nodiscard]] boost::asio::awaitable<void> pump_socket_to_stdout(BridgeSocket& socket,
                                                                 int output_fd);

// Runs both pumps at once until the first one ends; the other is abandoned. The socket and
// descriptors must stay open until this returns; `input_fd` also until an abandoned read of it
// has returned.
[[nodiscard]] boost::asio::awaitable<void> bridge_streams(
    BridgeSocket& socket, int input_fd, int output_fd,
    std::chrono::steady_clock::duration stall_timeout = BridgeSettings().stall_timeout);

}  // namespace zarn::mcp
