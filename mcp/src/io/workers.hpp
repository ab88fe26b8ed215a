#pragma once
// The runtime's worker threads as the code that spawns work on them sees them.

#include <functional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace zarn::mcp {

struct Workers {
  // Each call gives an executor that runs on one worker thread (a strand or a single-threaded
  // context), the workers in turn.
  std::function<boost::asio::any_io_executor()> next;
  // One executor on each worker thread, for work that each of them must do.
  std::function<std::vector<boost::asio::any_io_executor>()> each;
};

}  // namespace zarn::mcp
