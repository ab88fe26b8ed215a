#pragma once
// Blocking reads and writes of file descriptors (standard input and output: a pipe, a terminal
// or a regular file): one read loop and one write loop, and line-by-line reading for coroutines
// through one 8192-byte buffer, each read blocking the calling thread. A LineReader is used by
// one coroutine at a time.

#include <array>
#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "io/io_error.hpp"

namespace zarn::mcp {

// One read of up to `size` bytes: retried after an interruption, waiting while a descriptor left
// non-blocking has nothing. 0 at end of input. Blocking; run it on a pool.
[[nodiscard]] std::expected<std::size_t, IoError> read_some(int fd, char* data, std::size_t size);

// Writes all of `bytes` to `fd` (see base::write_fully). A write that accepts zero bytes is a
// failure; once `stop` is set, the loop ends before its next write with an error. Blocking; run
// it on a pool.
[[nodiscard]] std::expected<void, IoError> write_all(int fd, std::string_view bytes,
                                                     const std::atomic<bool>* stop = nullptr);

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  // Does not take ownership of `fd`. Reads block the calling thread, for a caller whose thread
  // has nothing else to do meanwhile. `on_idle`, when given, is called before a read that would
  // wait for input.
  explicit LineReader(int fd, std::function<void()> on_idle = {});

  // Appends the bytes up to and including the next line feed (or up to end of input) to `line`
  // and yields how many were appended: 0 at end of input. A line longer than the buffer is
  // assembled across refills. Bytes that are not valid UTF-8 fail the read with
  // "stream did not contain valid UTF-8", and nothing is appended.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::size_t, IoError>> read_line(
      std::string& line);

  // Whether bytes read ahead are waiting, so that the next read_line() starts without a read.
  [[nodiscard]] bool has_buffered_input() const { return begin_ != end_; }

 private:
  using Buffer = std::array<char, kBufferSize>;

  int fd_;
  std::function<void()> on_idle_;
  Buffer buffer_;
  std::size_t begin_ = 0;  // unread bytes are [begin_, end_)
  std::size_t end_ = 0;
};

}  // namespace zarn::mcp
