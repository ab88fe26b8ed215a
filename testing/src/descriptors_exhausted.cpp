#include "zarn/testing/descriptors_exhausted.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zarn::testing {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed: " + std::strerror(errno));
}

}  // namespace

DescriptorsExhausted::DescriptorsExhausted() {
  if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) fail("getrlimit");
  // The kernel hands out the lowest free descriptor; with the limit there, none is left.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (lowest < 0) fail("open /dev/null");
  ::close(lowest);
  rlimit lowered = saved_;
  lowered.rlim_cur = static_cast<rlim_t>(lowest);
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) fail("setrlimit");
}

DescriptorsExhausted::~DescriptorsExhausted() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

}  // namespace zarn::testing
