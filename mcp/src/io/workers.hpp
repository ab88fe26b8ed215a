#pragma once
// The runtime's worker threads as the code that spawns work on them sees them.

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

namespace zarn::mcp {

struct Workers {
  // Makes the workers ready to serve (their threads and event loops), once; the error says why
  // none can.
  std::function<std::expected<void, std::string>()> start;
  // Each call gives an executor whose work runs on one thread at a time (in the program, one
  // worker's single-threaded context), the workers in turn; called only once `start` succeeded.
  std::function<boost::asio::any_io_executor()> next;
  // One executor on each worker thread, for work that each of them must do; likewise.
  std::function<std::vector<boost::asio::any_io_executor>()> each;
};

}  // namespace zarn::mcp
