#pragma once
// Running a coroutine to its end from a test: on an io_context of its own or on one the test
// holds, driven by the calling thread and as many more as asked. What the coroutine throws is
// rethrown on the calling thread.

#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace zarn::testing {

namespace detail {

template <class T>
boost::asio::awaitable<void> store(boost::asio::awaitable<T> work, std::optional<T>* out) {
  out->emplace(co_await std::move(work));
}

}  // namespace detail

// Runs `work` on `io` until `io` has no work left, `threads` threads driving it (the calling
// thread among them). `io` is restarted first, so that one context serves any number of runs.
// Rethrows what `work` threw; throws std::logic_error when `io` ran out of work before `work`
// ended (it waits on something that nothing will complete).
inline void run(boost::asio::io_context& io, boost::asio::awaitable<void> work, int threads = 1) {
  // Written by whichever thread ends `work`; read once every thread has left io.run().
  bool ended = false;
  std::exception_ptr failure;
  boost::asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) {
    failure = e;
    ended = true;
  });
  io.restart();
  std::vector<std::thread> more;
  for (int i = 1; i < threads; ++i) more.emplace_back([&io] { io.run(); });
  io.run();
  for (std::thread& t : more) t.join();
  if (failure) std::rethrow_exception(failure);
  if (!ended) throw std::logic_error("the coroutine did not run to its end");
}

// As above for a coroutine with a result, which need not be default-constructible.
template <class T>
T run(boost::asio::io_context& io, boost::asio::awaitable<T> work, int threads = 1) {
  std::optional<T> out;
  run(io, detail::store(std::move(work), &out), threads);
  return std::move(*out);
}

// Runs `work` to its end on an io_context of its own.
template <class T>
T run(boost::asio::awaitable<T> work, int threads = 1) {
  boost::asio::io_context io;
  return run(io, std::move(work), threads);
}

}  // namespace zarn::testing
