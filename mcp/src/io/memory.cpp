#include "io/memory.hpp"

#include <atomic>
#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zarn::mcp {

namespace {

constexpr auto kReleaseInterval = std::chrono::seconds(1);

std::atomic<std::chrono::steady_clock::rep> g_last_release{0};

}  // namespace

void keep_freed_memory() {
#ifdef __GLIBC__
  // Up to this much free memory at the top of the heap stays; the default, 128 KiB, is less
  // than the buffers of a single large reply.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Setting the trim threshold also stops the allocator from raising its mapping threshold as
  // it sees large blocks freed: left at 128 KiB, every larger buffer (the names of thousands of
  // canvas files, the reply listing them) would be mapped, faulted in page by page and unmapped
  // again on each request. Blocks up to 512 KiB come from the heap instead; larger ones, rare,
  // are still mapped and go back as soon as they are freed. A higher threshold gains little and
  // leaves more of a burst's memory at the top of each thread's heap, which trimming cannot
  // reach.
  ::mallopt(M_MMAP_THRESHOLD, 512 << 10);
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
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  auto last = g_last_release.load(std::memory_order_relaxed);
  if (now - last <
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(kReleaseInterval).count()) {
    return;
  }
  if (!g_last_release.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  release_freed_memory();
#endif
}

}  // namespace zarn::mcp
