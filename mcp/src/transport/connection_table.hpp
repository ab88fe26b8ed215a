#pragma once
// The HTTP transport's open connections: kept below the process's descriptor limit so that
// descriptors are left for the database and the canvas listing, and held to the time a request
// may take to arrive. Thread safety: every member may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zarn::mcp {

// The open connections. At the cap, the connection idle the longest between two requests is
// closed to make room for a new one; with none idle, the new one is refused. A sweep closes the
// connections whose request has been arriving, or whose reply has waited to be taken, for
// longer than the request timeout.
class ConnectionTable {
 public:
  using Clock = std::chrono::steady_clock;

  // One connection. Its socket is used only on `executor`, which runs on one thread at a time: in
  // the program a worker's single-threaded context.
  struct Entry {
    boost::asio::any_io_executor executor;
    boost::asio::ip::tcp::socket* socket = nullptr;  // null once the connection has ended
    std::atomic<bool> idle{true};                    // between two requests
    std::atomic<Clock::rep> idle_since{0};           // when it last became idle
    std::atomic<Clock::rep> arriving_since{0};  // when the request now read, or its reply, began;
                                                // 0: none
    std::list<std::shared_ptr<Entry>>::iterator position;  // guarded by the table's mutex
  };

  explicit ConnectionTable(std::size_t cap) : cap_(cap == 0 ? 1 : cap) {}

  // The cap for this process: its descriptor limit less `reserve`, at least 2.
  [[nodiscard]] static std::size_t cap_from_descriptor_limit(std::size_t reserve);

  // Registers a connection whose socket lives on `executor`; nullptr when the table is full and
  // no connection is idle to close for it.
  [[nodiscard]] std::shared_ptr<Entry> admit(boost::asio::any_io_executor executor);
  // A request has begun to arrive on the connection, or its reply to be written: it is busy, and
  // has a deadline from now.
  void request_begins(Entry& entry);
  // The request has arrived in full: handling it is the server's time, without a deadline.
  void request_arrived(Entry& entry);
  // The request is answered and the connection idle again.
  void request_done(Entry& entry);
  // When a request last began to arrive, began its reply or ended, on any connection: the
  // table's last activity.
  [[nodiscard]] Clock::time_point last_activity() const;
  // Closes every connection whose request began to arrive before `deadline`.
  void close_overdue(Clock::time_point deadline);
  // The connection has ended; call on its executor.
  void remove(Entry& entry);

 private:
  // Closes the connection's socket on its executor if `still_wanted` says so there.
  static void close_on_its_executor(std::shared_ptr<Entry> entry,
                                    std::function<bool(const Entry&)> still_wanted);

  std::size_t cap_;
  std::atomic<std::size_t> busy_{0};  // admitted entries inside a request
  std::atomic<Clock::rep> last_activity_{0};
  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> entries_;  // guarded by mutex_
};

}  // namespace zarn::mcp
