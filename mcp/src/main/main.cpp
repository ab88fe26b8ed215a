// zarn-mcp: gives coding agents read-only design context over MCP.

#include <exception>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "io/workers.hpp"
#include "main/app_error.hpp"
#include "main/main_body.hpp"
#include "main/process.hpp"
#include "main/runtime.hpp"

int main(int argc, char** argv) {
  zarn::mcp::prepare_process();
  // Nothing may escape main: an exception that reaches here (an allocation failure) is reported
  // like any other failure of the run.
  try {
    std::vector<std::string> args(argv, argv + argc);
    zarn::mcp::Runtime runtime(zarn::mcp::worker_count_from_environment());
    zarn::mcp::Workers workers{
        [&runtime] { return runtime.start_workers(); },
        [&runtime] { return boost::asio::any_io_executor(runtime.worker_executor()); },
        [&runtime] {
          std::vector<boost::asio::any_io_executor> each;
          for (const auto& executor : runtime.worker_executors()) each.emplace_back(executor);
          return each;
        }};
    zarn::mcp::MainResult result =
        runtime.block_on(zarn::mcp::main_body(std::move(args), std::move(workers)));
    return zarn::mcp::exit_status(result);
  } catch (const std::exception& e) {
    return zarn::mcp::exit_status(std::unexpected(zarn::mcp::AppError{e.what(), {}}));
  } catch (...) {
    return zarn::mcp::exit_status(std::unexpected(zarn::mcp::AppError{"unknown failure", {}}));
  }
}
