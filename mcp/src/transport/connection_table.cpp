/*
 * Tracks open connections in a mutex-guarded list, with atomic per-entry flags read by admission
 * and the overdue sweep. Closes are posted to each connection's executor, where the predicate is
 * checked again before the socket is touched.
 */
#include "transport/connection_table.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

namespace zarn::mcp {

std::size_t ConnectionTable::cap_from_descriptor_limit(std::size_t reserve) {
  // A client's next connection may come before the server has seen its last one end.
  constexpr std::size_t kAtLeast = 2;
  rlimit limit{};
  // 4096 is the cap when the limit cannot be read or is unlimited.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  // A limit of 1024 with reserve 64 gives 960, while a limit of 50 with reserve 64 gives 2.
  return descriptors > reserve + kAtLeast ? descriptors - reserve : kAtLeast;
}

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::admit(
    boost::asio::any_io_executor executor) {
  auto entry = std::make_shared<Entry>();
  entry->executor = std::move(executor);
  // A new entry counts as idle from now, so it can be evicted before it sends anything.
  entry->idle_since = Clock::now().time_since_epoch().count();
  std::shared_ptr<Entry> evicted;
  {
    std::lock_guard lock(mutex_);
    // Picks the idle entry with the oldest idle_since, and refuses when every entry is busy.
    if (entries_.size() >= cap_) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->idle &&
            (oldest == entries_.end() || (*it)->idle_since < (*oldest)->idle_since)) {
          oldest = it;
        }
      }
      if (oldest == entries_.end()) return nullptr;
      evicted = *oldest;  // idle, so not counted as busy
      entries_.erase(oldest);
      // Set to end so that the evicted connection's later remove() skips the erase.
      evicted->position = entries_.end();
    }
    entries_.push_front(entry);
    entry->position = entries_.begin();
  }
  // Should it have begun a request meanwhile, it is left alone (and no longer counted).
  if (evicted) {
    close_on_its_executor(std::move(evicted), [](const Entry& e) { return e.idle.load(); });
  }
  return entry;
}

void ConnectionTable::request_begins(Entry& entry) {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  entry.arriving_since = now;
  last_activity_.store(now, std::memory_order_relaxed);
  // The exchange counts busy_ once per idle-to-busy change, though this runs twice per exchange.
  if (entry.idle.exchange(false)) ++busy_;
}

// With arriving_since at 0, the sweep passes this connection by.
void ConnectionTable::request_arrived(Entry& entry) { entry.arriving_since = 0; }

void ConnectionTable::request_done(Entry& entry) {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  entry.arriving_since = 0;
  entry.idle_since = now;
  last_activity_.store(now, std::memory_order_relaxed);
  if (!entry.idle.exchange(true)) --busy_;
}

ConnectionTable::Clock::time_point ConnectionTable::last_activity() const {
  // Before any activity this is the clock's epoch.
  return Clock::time_point(Clock::duration(last_activity_.load(std::memory_order_relaxed)));
}

void ConnectionTable::close_overdue(Clock::time_point deadline) {
  const Clock::rep limit = deadline.time_since_epoch().count();
  std::vector<std::shared_ptr<Entry>> overdue;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_) {
      const Clock::rep since = entry->arriving_since;
      // Zero means no request is arriving, so it has no deadline.
      if (since != 0 && since < limit) overdue.push_back(entry);
    }
  }
  // Unless that request has arrived meanwhile.
  for (auto& entry : overdue) {
    close_on_its_executor(std::move(entry), [limit](const Entry& e) {
      const Clock::rep since = e.arriving_since;
      return since != 0 && since < limit;
    });
  }
}

void ConnectionTable::close_on_its_executor(std::shared_ptr<Entry> entry,
                                            std::function<bool(const Entry&)> still_wanted) {
  // On the connection's own executor, where its socket may be touched.
  boost::asio::post(entry->executor, [entry, still_wanted = std::move(still_wanted)] {
    // A null socket means remove() has already run for this entry.
    if (entry->socket == nullptr || !still_wanted(*entry)) return;
    boost::system::error_code ignored;
    entry->socket->close(ignored);
  });
}

void ConnectionTable::remove(Entry& entry) {
  entry.socket = nullptr;
  // A connection ending mid-request is no longer counted as busy.
  if (!entry.idle.exchange(true)) {
    // A request ended with its connection.
    last_activity_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    --busy_;
  }
  std::lock_guard lock(mutex_);
  // Entries evicted by admit() already hold end and are not erased twice.
  if (entry.position != entries_.end()) {
    entries_.erase(entry.position);
    entry.position = entries_.end();
  }
}

}  // namespace zarn::mcp
