#pragma once
// What the HTTP transport lets its clients hold at once: open connections, kept below the
// process's descriptor limit so that descriptors are left for the database and the canvas
// listing, and bytes of request bodies. Thread safety: every member may be called from any
// thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace zarn::mcp {

// The open connections. At the cap, the connection idle the longest between two requests is
// closed to make room for a new one; with none idle, the new one is refused.
class ConnectionTable {
 public:
  // One connection. Its socket is used on `executor` (a strand) only.
  struct Entry {
    boost::asio::any_io_executor executor;
    boost::asio::ip::tcp::socket* socket = nullptr;  // null once the connection has ended
    std::atomic<bool> idle{true};  // between two requests
    // Below: guarded by the table's mutex.
    std::chrono::steady_clock::time_point idle_since;
    std::list<std::shared_ptr<Entry>>::iterator position;
  };

  explicit ConnectionTable(std::size_t cap) : cap_(cap == 0 ? 1 : cap) {}

  // The cap for this process: its descriptor limit less `reserve`, at least 1.
  [[nodiscard]] static std::size_t cap_from_descriptor_limit(std::size_t reserve);

  // Registers a connection whose socket lives on `executor`; nullptr when the table is full and
  // no connection is idle to close for it.
  [[nodiscard]] std::shared_ptr<Entry> admit(boost::asio::any_io_executor executor);
  // Between requests (idle) or inside one. True when no connection is inside a request now.
  bool set_idle(Entry& entry, bool idle);
  // The connection has ended; call on its executor.
  void remove(Entry& entry);

  [[nodiscard]] std::size_t size() const;

 private:
  std::size_t cap_;
  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> entries_;  // guarded by mutex_
  std::size_t busy_ = 0;                       // entries inside a request; guarded by mutex_
};

// Bytes of request bodies held at once, by every connection together.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : free_(bytes) {}

  // Takes `bytes` from the budget for as long as the returned reservation lives; an empty one
  // (false) when they are not free.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation();
    explicit operator bool() const { return budget_ != nullptr; }

   private:
    friend class BodyBudget;
    Reservation(std::shared_ptr<BodyBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}
    std::shared_ptr<BodyBudget> budget_;
    std::size_t bytes_ = 0;
  };

  [[nodiscard]] static Reservation reserve(const std::shared_ptr<BodyBudget>& budget,
                                           std::size_t bytes);

 private:
  std::mutex mutex_;
  std::size_t free_;  // guarded by mutex_
};

}  // namespace zarn::mcp
