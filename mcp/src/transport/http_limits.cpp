/*
 * Implements the connection table and the body budget, each guarded by its own mutex. Admitting a
 * connection may evict the connection idle the longest, and its socket is then closed on its own
 * executor. set_idle and remove keep the busy count in step with the list. A body reservation
 * gives its bytes back to the budget when it is destroyed or overwritten.
 */
#include "transport/http_limits.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>

namespace zarn::mcp {

std::size_t ConnectionTable::cap_from_descriptor_limit(std::size_t reserve) {
  rlimit limit{};
  // Without a readable, finite limit the cap is 4096. A limit of 1024 with a reserve of 64 gives
  // 960, and a reserve at or above the limit leaves 1.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
  return descriptors > reserve ? descriptors - reserve : 1;
}

std::shared_ptr<ConnectionTable::Entry> ConnectionTable::admit(
    boost::asio::any_io_executor executor) {
  auto entry = std::make_shared<Entry>();
  entry->executor = std::move(executor);
  entry->idle_since = std::chrono::steady_clock::now();
  std::shared_ptr<Entry> evicted;
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= cap_) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->idle && (oldest == entries_.end() || (*it)->idle_since < (*oldest)->idle_since)) {
          oldest = it;
        }
      }
      if (oldest == entries_.end()) return nullptr;
      evicted = *oldest;  // idle, so not counted as busy
      entries_.erase(oldest);
      // Marks the evicted entry as out of the table, so its later set_idle and remove leave busy_
      // and the list alone.
      evicted->position = entries_.end();
    }
    entries_.push_front(entry);
    entry->position = entries_.begin();
  }
  if (evicted) {
    // On the connection's own executor, where its socket may be touched. Should it have begun a
    // request meanwhile, it is left alone (and no longer counted).
    boost::asio::post(evicted->executor, [evicted] {
      // Checked on the connection's executor: if a request has begun since the eviction, or remove
      // has already nulled the socket, the close is skipped.
      if (evicted->idle && evicted->socket != nullptr) {
        boost::system::error_code ignored;
        evicted->socket->close(ignored);
      }
    });
  }
  return entry;
}

bool ConnectionTable::set_idle(Entry& entry, bool idle) {
  std::lock_guard lock(mutex_);
  // Only a real change on a listed entry moves busy_; a new entry starts idle, so admission leaves
  // busy_ unchanged.
  if (entry.idle != idle && entry.position != entries_.end()) idle ? --busy_ : ++busy_;
  entry.idle = idle;
  if (idle) entry.idle_since = std::chrono::steady_clock::now();
  return busy_ == 0;
}

void ConnectionTable::remove(Entry& entry) {
  entry.socket = nullptr;
  std::lock_guard lock(mutex_);
  if (entry.position != entries_.end()) {
    if (!entry.idle) --busy_;
    entries_.erase(entry.position);
    entry.position = entries_.end();
  }
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

BodyBudget::Reservation BodyBudget::reserve(const std::shared_ptr<BodyBudget>& budget,
                                            std::size_t bytes) {
  std::lock_guard lock(budget->mutex_);
  // With 100 bytes free, reserving 60 leaves 40, and a following request for 50 gets an empty
  // reservation; 0 bytes always succeeds.
  if (bytes > budget->free_) return Reservation();
  budget->free_ -= bytes;
  return Reservation(budget, bytes);
}

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    // The temporary takes this reservation's bytes and returns them to their budget when it is
    // destroyed, before the other's bytes are taken over.
    Reservation released(std::move(*this));
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

BodyBudget::Reservation::~Reservation() {
  if (!budget_) return;
  std::lock_guard lock(budget_->mutex_);
  budget_->free_ += bytes_;
}

}  // namespace zarn::mcp
