#pragma once
// The process entry's guarantees, set up before anything else runs.

namespace zarn::mcp {

// Reopens each of descriptors 0, 1 and 2 that is closed on /dev/null (so a closed standard
// input reads as end of input and output to a closed stream is discarded), ignores SIGPIPE (a
// write to a gone reader fails with EPIPE instead of killing the process), raises the soft
// limit on open descriptors to the hard one, names the calling thread "main" and tells the
// allocator to keep freed memory until the program is idle. Call first thing in main, before any
// other thread exists.
void prepare_process();

}  // namespace zarn::mcp
