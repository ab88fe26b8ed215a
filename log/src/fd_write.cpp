/*
 * Writes a whole buffer to a descriptor, resuming after short writes and EINTR and blocking in
 * poll while the descriptor reports EAGAIN. Returns 0 on success, otherwise an errno value.
 */
#include "zarn/log/fd_write.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zarn::log {

int write_fully(int fd, std::string_view bytes, const std::atomic<bool>* stop) noexcept {
  while (!bytes.empty()) {
    if (stop != nullptr && stop->load()) return ECANCELED;
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // A zero-byte write with bytes still left would repeat forever, so it is reported as EIO.
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_ready(fd, POLLOUT);
      continue;
    }
    return errno;
  }
  return 0;
}

void wait_ready(int fd, short events) noexcept {
  pollfd p{fd, events, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace zarn::log
