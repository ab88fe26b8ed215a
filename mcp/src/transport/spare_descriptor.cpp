/*
 * Holds one open /dev/null descriptor in reserve. refuse_one closes it, accepts one pending
 * connection into the freed slot, closes that connection, then reopens the reserve.
 */
#include "transport/spare_descriptor.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace zarn::mcp {

SpareDescriptor::SpareDescriptor() { take(); }

SpareDescriptor::~SpareDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

SpareDescriptor::SpareDescriptor(SpareDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

bool SpareDescriptor::refuse_one(boost::asio::ip::tcp::acceptor& acceptor) {
  if (fd_ >= 0) ::close(fd_);
  // The null arguments skip fetching the peer's address.
  const int fd = ::accept(acceptor.native_handle(), nullptr, nullptr);
  if (fd >= 0) ::close(fd);
  take();
  return fd >= 0;
}

void SpareDescriptor::take() { fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace zarn::mcp
