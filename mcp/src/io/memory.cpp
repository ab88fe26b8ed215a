#include "io/memory.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "io/blocking_pool.hpp"

namespace zarn::mcp {

namespace {

#ifdef __GLIBC__
using Clock = std::chrono::steady_clock;

constexpr auto kReleaseInterval = std::chrono::seconds(1);

// Free memory kept at the top of a heap while serving: more than a large body's tree. A thread's
// heap is at most 64 MiB, so free() never gives its top back at this threshold.
constexpr int kKeptTop = 64 << 20;
// The threshold while a release of thread heaps is under way (the allocator's default).
constexpr int kReleasedTop = 128 << 10;
// Blocks from this size up are mapped on their own instead of coming from a heap.
constexpr int kMappedFrom = 512 << 10;
// The block taken and freed on a thread to give back the top of its heap: as large as a heap
// gives, so that few free blocks below the top are large enough to serve it instead.
constexpr std::size_t kTopBlock = kMappedFrom - (4 << 10);

// A release of the free tops of thread heaps under way: from its making until the last thread
// has freed its block (or dropped the work, its loop ending), the trim threshold is low, so that
// a free() joining a block to the top of a heap gives the top back; then the rest of the freed
// memory goes back on the blocking pool.
class TopRelease {
 public:
  TopRelease() {
    std::lock_guard lock(mutex_);
    if (under_way_++ == 0) ::mallopt(M_TRIM_THRESHOLD, kReleasedTop);
  }
  ~TopRelease() {
    {
      std::lock_guard lock(mutex_);
      if (--under_way_ == 0) ::mallopt(M_TRIM_THRESHOLD, kKeptTop);
    }
    try {
      BlockingPool::process_pool().submit(release_freed_memory);
    } catch (...) {
      // Out of memory for the task: what it would give back stays until the next release.
    }
  }
  TopRelease(const TopRelease&) = delete;
  TopRelease& operator=(const TopRelease&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int under_way_ = 0;  // under mutex_
};

// On the thread whose heap it gives back: the block comes from the top of the heap, unless a
// free block as large lies below it; freed, it joins the top again, and free() gives back the
// top above the threshold. Through a volatile pointer, so that the pair is not optimised away.
void free_top_block() {
  void* volatile block = std::malloc(kTopBlock);
  std::free(block);
}

// State of release_idle_memory(), under g_idle_mutex.
std::mutex g_idle_mutex;
Clock::time_point g_last_release{};  // the clock's epoch before the first release
bool g_release_queued = false;       // a release waits on the pool for the interval to end
#endif

}  // namespace

void keep_freed_memory() {
#ifdef __GLIBC__
  // Up to this much free memory at the top of the heap stays; the default, 128 KiB, is less
  // than the buffers of a single large reply.
  ::mallopt(M_TRIM_THRESHOLD, kKeptTop);
  // Setting the trim threshold also stops the allocator from raising its mapping threshold as
  // it sees large blocks freed: left at 128 KiB, every larger buffer (the names of thousands of
  // canvas files, the reply listing them) would be mapped, faulted in page by page and unmapped
  // again on each request. Blocks up to 512 KiB come from the heap instead; larger ones, rare,
  // are still mapped and go back as soon as they are freed. A higher threshold gains little and
  // leaves more of a burst's memory at the top of each thread's heap.
  ::mallopt(M_MMAP_THRESHOLD, kMappedFrom);
#endif
}

void release_freed_memory() {
#ifdef __GLIBC__
  // Every heap, not only the calling thread's: the free blocks of each are handed back, and
  // the free top of the main one.
  ::malloc_trim(0);
#endif
}

void release_idle_memory() {
#ifdef __GLIBC__
  enum class Action { kNone, kNow, kLater } action = Action::kNone;
  Clock::time_point due;
  {
    std::lock_guard lock(g_idle_mutex);
    const Clock::time_point now = Clock::now();
    if (now - g_last_release >= kReleaseInterval) {
      g_last_release = now;
      action = Action::kNow;
    } else if (!g_release_queued) {
      g_release_queued = true;
      due = g_last_release + kReleaseInterval;
      action = Action::kLater;
    }
  }
  if (action == Action::kNow) {
    release_freed_memory();
  } else if (action == Action::kLater) {
    BlockingPool::process_pool().submit([due] {
      std::this_thread::sleep_until(due);
      {
        std::lock_guard lock(g_idle_mutex);
        g_release_queued = false;
        g_last_release = Clock::now();
      }
      release_freed_memory();
    });
  }
#endif
}

void release_thread_heaps(const std::vector<boost::asio::any_io_executor>& threads) {
#ifdef __GLIBC__
  // The threshold is the process's: a request that ends meanwhile gives back the top of its
  // thread's heap too, and takes the pages again on its next request. The work holds no
  // executor but the thread's own, so either loop may end first.
  auto release = std::make_shared<TopRelease>();
  for (const auto& thread : threads) boost::asio::post(thread, [release] { free_top_block(); });
#else
  (void)threads;
#endif
}

}  // namespace zarn::mcp
