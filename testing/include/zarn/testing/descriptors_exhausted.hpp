#pragma once
// Runs the process out of file descriptors on purpose: while a DescriptorsExhausted lives, the
// soft limit on descriptors sits at the lowest free one, so the next open, opendir, socket or
// pipe fails with EMFILE. It holds for every thread; the limit comes back on destruction.

#include <sys/resource.h>

namespace zarn::testing {

class DescriptorsExhausted {
 public:
  // Throws std::runtime_error when the limit cannot be read or lowered.
  DescriptorsExhausted();
  ~DescriptorsExhausted();

  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace zarn::testing
