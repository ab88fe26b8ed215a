#pragma once
// The former place and names of "zarn/mcp/testing/server.hpp" and zarn::testing::run, kept only
// for http_handler_test.cpp, which still includes this path; remove both once it includes the new
// one and calls run.

#include <utility>

#include "zarn/mcp/testing/server.hpp"

namespace zarn::mcp::testing {

template <typename T>
T run_task(boost::asio::awaitable<T> task) {
  return run(std::move(task));
}

}  // namespace zarn::mcp::testing
