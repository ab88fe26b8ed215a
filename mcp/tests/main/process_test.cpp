/*
 * Checks prepare_process() in forked children. Standard descriptors that were closed must come
 * back open on /dev/null, an open standard error must stay the same file, SIGPIPE must be ignored,
 * and the thread must be named "main". Each child reports the first failed check through its exit
 * code, so the parent only compares that code with 0.
 */
#include "main/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <initializer_list>

#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

// A descriptor counts as /dev/null when it is a character device with the same device number.
bool is_dev_null(int fd) {
  struct stat fd_stat{};
  struct stat null_stat{};
  return ::fstat(fd, &fd_stat) == 0 && ::stat("/dev/null", &null_stat) == 0 &&
         fd_stat.st_rdev == null_stat.st_rdev && S_ISCHR(fd_stat.st_mode);
}

// Runs prepare_process() in a forked child with `closed` descriptors closed first; the child's
// exit status names the first check that failed (0: all held).
int prepare_in_child(std::initializer_list<int> closed) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Keep a copy of the original standard error to compare against afterwards.
    int saved_err = ::fcntl(2, F_DUPFD_CLOEXEC, 10);
    for (int fd : closed) ::close(fd);
    prepare_process();
    for (int fd = 0; fd <= 2; ++fd) {
      bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
      // F_GETFD fails on a closed descriptor. Codes 10+fd, 20+fd, 30, 40 and 41 name each check,
      // so a stdout that is not reopened exits with 11.
      if (::fcntl(fd, F_GETFD) == -1) ::_exit(10 + fd);
      if (was_closed && !is_dev_null(fd)) ::_exit(20 + fd);
    }
    if (std::find(closed.begin(), closed.end(), 2) == closed.end()) {
      struct stat before{};
      struct stat after{};
      ::fstat(saved_err, &before);
      ::fstat(2, &after);
      // Same device and inode means standard error still refers to the file it had before
      // prepare_process().
      if (before.st_ino != after.st_ino || before.st_dev != after.st_dev) ::_exit(30);
    }
    struct sigaction action{};
    ::sigaction(SIGPIPE, nullptr, &action);
    if (action.sa_handler != SIG_IGN) ::_exit(40);
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    if (std::strcmp(name, "main") != 0) ::_exit(41);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, which never equals the expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessTest, ClosedStandardDescriptorsAreReopenedOnDevNull) {
  const struct {
    const char* name;
    std::initializer_list<int> closed;
  } cases[] = {
      {"none", {}},
      {"stdin", {0}},
      {"stdout", {1}},
      {"stderr", {2}},
      {"stdin and stderr", {0, 2}},
      {"all", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prepare_in_child(c.closed), 0);
  }
}

}  // namespace
}  // namespace zarn::mcp
