#include "io/memory.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Blocks of a request's tree, 30 MiB of them, taken and freed on the calling thread: freed in
// the order they were taken, they end up as the free top of the thread's heap.
void take_and_free_a_tree() {
  std::vector<void*> blocks;
  for (std::size_t taken = 0; taken < (30 << 20); taken += 1224) {
    void* block = std::malloc(1224);
    std::memset(block, 1, 1224);
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
}

// The top of a worker thread's heap, which the allocator keeps however long the thread idles,
// goes back once the thread is asked to release it.
TEST(MemoryTest, AWorkersHeapTopGoesBackWhenReleased) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory on purpose";
#endif
  keep_freed_memory();
  boost::asio::io_context worker(1);
  auto guard = boost::asio::make_work_guard(worker);
  std::thread thread([&worker] { worker.run(); });
  const long before = resident_kib();
  std::promise<void> freed;
  boost::asio::post(worker, [&freed] {
    take_and_free_a_tree();
    freed.set_value();
  });
  freed.get_future().wait();
  const long kept = resident_kib();

  release_thread_heaps({worker.get_executor()});
  // The worker's one thread takes its work in turn: this comes after the release.
  std::promise<void> released;
  boost::asio::post(worker, [&released] { released.set_value(); });
  released.get_future().wait();
  const long now = resident_kib();
  EXPECT_LT(now, before + (8 << 10)) << "VmRSS " << now << " KiB after the release, " << kept
                                     << " KiB before it, " << before << " KiB before the tree";
  guard.reset();
  thread.join();
}

}  // namespace
}  // namespace zarn::mcp
