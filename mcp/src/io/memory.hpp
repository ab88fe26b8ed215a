#pragma once
// The allocator's hold on freed memory. Requests allocate and free buffers of tens of kilobytes,
// and the tree of a large body tens of megabytes, in quick succession; returning every freed top
// of a heap to the system at once makes each request pay for shrinking and growing it again,
// and a page given back costs a fault to take again (tens of microseconds on some virtual
// machines). Freed memory is kept instead, and given back when the program goes idle.
// Thread safety: all of these may be called from any thread.

#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace zarn::mcp {

// Keeps freed memory in the process until one of the calls below gives it back. Call once,
// early.
void keep_freed_memory();

// Gives back now the free blocks of every thread's heap and the free top of the main thread's.
// It takes a while for a large heap, and holds each heap's lock in turn meanwhile: call when the
// program has nothing to do. The free top of another thread's heap stays: see
// release_thread_heaps().
void release_freed_memory();

// As release_freed_memory(), at most once a second: a call less than a second after the last
// release has one made on the blocking pool when the second is up, so that the memory freed by
// the last requests before a pause goes back too.
void release_idle_memory();

// Has each thread that `threads` run on (one executor per thread) give back the free top of its
// heap, which only a block taken and freed on that thread can give back; once all have, has
// release_freed_memory() run on the blocking pool. Returns at once. For threads that have
// nothing to do.
void release_thread_heaps(const std::vector<boost::asio::any_io_executor>& threads);

}  // namespace zarn::mcp
