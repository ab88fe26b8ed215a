#pragma once
// File descriptors for tests that feed or drain one: an owned descriptor, a pipe, and reading
// and writing a descriptor whole.

#include <string>
#include <string_view>
#include <utility>

namespace zarn::testing {

// A file descriptor, closed when the object goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  ~FileDescriptor() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  // Gives the descriptor up without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor now.
  void reset() noexcept;

 private:
  int fd_;
};

// A pipe, both ends close-on-exec. Throws std::runtime_error when none can be made.
struct Pipe {
  Pipe();

  FileDescriptor read;
  FileDescriptor write;
};

// What `fd` yields until its end (or a failed read).
std::string read_to_end(int fd);

// Writes all of `bytes` to `fd`; false when a write fails.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

}  // namespace zarn::testing
