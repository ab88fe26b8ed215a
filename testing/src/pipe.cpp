/*
 * Test helpers: Pipe opens a close-on-exec pipe held as two FileDescriptor ends, read_to_end
 * drains a descriptor into a string, and write_all reports whether a write completed.
 */
#include "zarn/testing/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "zarn/base/fd_write.hpp"

namespace zarn::testing {

void FileDescriptor::reset() noexcept {
  // Setting -1 afterwards keeps a second reset from closing the descriptor again.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Pipe::Pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2 failed: " + std::string(std::strerror(errno)));
  }
  read = FileDescriptor(fds[0]);
  write = FileDescriptor(fds[1]);
}

std::string read_to_end(int fd) {
  std::string out;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // Interrupted reads are retried; EOF or any other error returns the bytes gathered so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, std::string_view bytes) { return base::write_fully(fd, bytes) == 0; }

}  // namespace zarn::testing
