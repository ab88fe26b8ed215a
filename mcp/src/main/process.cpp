#include "main/process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "io/memory.hpp"
#include "zarn/base/thread_name.hpp"

namespace zarn::mcp {

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free number, which is `fd`: the lower ones are open by now.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened == -1) std::abort();
    if (opened != fd) {
      if (::dup2(opened, fd) == -1) std::abort();
      ::close(opened);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  // The connection cap follows the soft limit: take all the system allows. Should it refuse,
  // the soft limit stays.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }
  base::set_thread_name("main");
  keep_freed_memory();
}

}  // namespace zarn::mcp
