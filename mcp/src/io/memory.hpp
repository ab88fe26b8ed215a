#pragma once
// The allocator's hold on freed memory. Requests allocate and free buffers of tens of kilobytes
// in quick succession; returning every freed top of the heap to the system at once makes each
// request pay for shrinking and growing it again. Freed memory is kept instead, and given back
// when the program goes idle. Thread safety: both may be called from any thread.

namespace zarn::mcp {

// Keeps freed memory in the process until release_idle_memory() gives it back. Call once,
// early.
void keep_freed_memory();

// Gives the memory freed in every thread's heap back to the system now. It takes a while for a
// large heap, and holds each heap's lock in turn meanwhile: call when the program has nothing
// to do.
void release_freed_memory();

// As release_freed_memory(), at most once a second whatever the number of calls.
void release_idle_memory();

}  // namespace zarn::mcp
