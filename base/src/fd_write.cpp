/*
 * Blocking whole writes are built as repeated writev calls over a span of iovec pieces, which each
 * call advances in place. write_fully loops write_once until the span is empty, checking the stop
 * flag before each call. write_once retries after EINTR, and on EAGAIN waits in wait_ready with
 * poll before it tries again.
 */
#include "zarn/base/fd_write.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace zarn::base {

namespace {

// Skips leading empty pieces, so a span of only empty pieces counts as written and the front piece
// is never already finished.
void drop_written(std::span<iovec>& pieces) noexcept {
  while (!pieces.empty() && pieces.front().iov_len == 0) pieces = pieces.subspan(1);
}

}  // namespace

int write_once(int fd, std::span<iovec>& pieces,
               std::atomic<std::uint64_t>* written_total) noexcept {
  drop_written(pieces);
  if (pieces.empty()) return 0;
  // writev takes at most IOV_MAX entries; the rest stay in the span for the next call.
  const int count = static_cast<int>(std::min<std::size_t>(pieces.size(), IOV_MAX));
  ssize_t n;
  while ((n = ::writev(fd, pieces.data(), count)) < 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int err = wait_ready(fd, POLLOUT); err != 0) return err;
      continue;
    }
    return errno;
  }
  // A write that took nothing would otherwise loop for ever.
  if (n == 0) return EIO;
  auto written = static_cast<std::size_t>(n);
  if (written_total != nullptr) written_total->fetch_add(written, std::memory_order_relaxed);
  while (!pieces.empty() && written >= pieces.front().iov_len) {
    written -= pieces.front().iov_len;
    pieces = pieces.subspan(1);
  }
  // Pieces of 3 and 5 bytes with n = 5 drop the first and leave the second with 3 bytes, starting
  // 2 in.
  if (written > 0) {
    pieces.front().iov_base = static_cast<char*>(pieces.front().iov_base) + written;
    pieces.front().iov_len -= written;
  }
  drop_written(pieces);
  return 0;
}

int write_fully(int fd, std::span<iovec> pieces, const std::atomic<bool>* stop,
                std::atomic<std::uint64_t>* written) noexcept {
  drop_written(pieces);
  while (!pieces.empty()) {
    if (stop != nullptr && stop->load()) return ECANCELED;
    if (const int err = write_once(fd, pieces, written); err != 0) return err;
  }
  return 0;
}

int write_fully(int fd, std::string_view bytes, const std::atomic<bool>* stop,
                std::atomic<std::uint64_t>* written) noexcept {
  iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
  return write_fully(fd, std::span<iovec>(&piece, 1), stop, written);
}

int wait_ready(int fd, short events) noexcept {
  pollfd p{fd, events, 0};
  // A timeout of -1 waits without limit; only EINTR is retried.
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace zarn::base
