#pragma once
// A descriptor held back for the moment when accepting fails for want of descriptors: let go, it
// makes room to accept the waiting connection and close it at once, so that its client is
// refused rather than left waiting in the backlog. It is then taken again. One task uses it.

#include <boost/asio/ip/tcp.hpp>

namespace zarn::mcp {

class SpareDescriptor {
 public:
  // Takes the lowest descriptor number free: take it early, before the numbers above it fill,
  // since a limit lowered below the descriptors open only leaves room under it.
  SpareDescriptor();
  ~SpareDescriptor();
  SpareDescriptor(SpareDescriptor&& other) noexcept;
  SpareDescriptor& operator=(SpareDescriptor&&) = delete;
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // Accepts one connection waiting on `acceptor` and closes it. False when none could be taken.
  bool refuse_one(boost::asio::ip::tcp::acceptor& acceptor);

 private:
  void take();

  int fd_ = -1;
};

}  // namespace zarn::mcp
