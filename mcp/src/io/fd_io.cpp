/*
 * Implements blocking descriptor reads and writes, mapping errno values to IoError, and
 * LineReader, which cuts buffered reads into lines and checks each line for valid UTF-8.
 */
#include "io/fd_io.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "zarn/base/fd_write.hpp"
#include "zarn/base/utf8.hpp"

namespace zarn::mcp {

std::expected<std::size_t, IoError> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    // With no data on a non-blocking descriptor, the loop waits for readiness and then retries
    // instead of spinning.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int err = base::wait_ready(fd, POLLIN); err != 0) {
        return std::unexpected(IoError::from_errno(err));
      }
      continue;
    }
    return std::unexpected(IoError::from_errno(errno));
  }
}

std::expected<void, IoError> write_all(int fd, std::string_view bytes,
                                       const std::atomic<bool>* stop) {
  const int err = base::write_fully(fd, bytes, stop);
  if (err != 0) return std::unexpected(IoError::from_errno(err));
  return {};
}

LineReader::LineReader(int fd, std::function<void()> on_idle)
    : fd_(fd), on_idle_(std::move(on_idle)) {}

boost::asio::awaitable<std::expected<std::size_t, IoError>> LineReader::read_line(
    std::string& line) {
  // Only bytes from `start` on belong to this call, so any failure trims back to here and keeps
  // earlier contents.
  const std::size_t start = line.size();
  for (;;) {
    if (begin_ == end_) {
      if (on_idle_) {
        pollfd ready{fd_, POLLIN, 0};
        // A zero-timeout poll that finds nothing ready means the read will wait, so on_idle_ runs
        // only then.
        if (::poll(&ready, 1, 0) == 0) on_idle_();
      }
      std::expected<std::size_t, IoError> filled = read_some(fd_, buffer_.data(), buffer_.size());
      if (!filled) {
        line.resize(start);
        co_return std::unexpected(std::move(filled.error()));
      }
      begin_ = 0;
      end_ = *filled;
      if (end_ == 0) break;  // end of input
    }
    const char* data = buffer_.data();
    const void* feed = std::memchr(data + begin_, '\n', end_ - begin_);
    // Stops just past the line feed, or at the buffer's end: begin_ 0 with a line feed at 9 gives
    // stop 10.
    const std::size_t stop =
        feed == nullptr ? end_
                        : static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
    line.append(data + begin_, stop - begin_);
    begin_ = stop;
    if (feed != nullptr) break;
  }
  // Checking the whole assembled line accepts a multibyte character split across refills.
  if (!base::is_valid_utf8(std::string_view(line).substr(start))) {
    line.resize(start);
    co_return std::unexpected(IoError::custom("stream did not contain valid UTF-8"));
  }
  co_return line.size() - start;
}

}  // namespace zarn::mcp
