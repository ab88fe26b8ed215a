/*
 * Implements the pool and its leases. An acquire first calls try_take; when that yields nothing it
 * queues a Waiter whose strand timer reports kTimedOut at the deadline. Whenever a connection or
 * slot frees up under mu_, hand_out_locked assigns it to the front waiters, and deliver completes
 * them after the lock is released. release, discard and follow_file return, drop or retire
 * workers. The upkeep thread closes idle connections that are past their deadline and joins
 * stopped workers. Completions are always posted to the awaiting side's executor, never run on the
 * thread that produced them.
 */
#include "pool.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "time_text.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/log/log.hpp"

namespace zarn::db::detail {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kPoolTarget = "sqlite::pool";

// Atomic because spawn_worker runs on whatever thread acquires.
std::atomic<std::uint64_t> next_worker_number{0};

// Clamps instead of overflowing: with d = Clock::duration::max() the sum would wrap, but here it
// yields max(), a deadline that never comes.
Clock::time_point saturating_add(Clock::time_point t, Clock::duration d) {
  if (d >= Clock::time_point::max() - t) return Clock::time_point::max();
  return t + d;
}

// Wraps a completion handler so that it can be completed from any thread: the result is posted
// to the handler's executor, which counts as busy until then.
template <class Handler, class T>
std::move_only_function<void(T)> completion_for(Handler handler) {
  // The guard keeps the handler's executor counted as busy until the post below, so a run loop
  // does not return while the result is still pending on another thread.
  auto work = asio::make_work_guard(asio::get_associated_executor(handler));
  return [h = std::move(handler), work = std::move(work)](T value) mutable {
    auto ex = work.get_executor();
    asio::post(ex, [h = std::move(h), value = std::move(value)]() mutable {
      std::move(h)(std::move(value));
    });
  };
}

}  // namespace

void log_acquire_time(Clock::duration elapsed, Clock::duration slow_threshold) {
  // Equal counts as slow: with a threshold of 1s, an elapsed time of 1s is logged.
  if (elapsed < slow_threshold) return;
  ZARN_LOG(kWarn, kPoolTarget, "acquired connection, but time to acquire exceeded slow threshold",
           log::display("aquired_after_secs", seconds_text(elapsed)),
           log::display("slow_acquire_threshold_secs", seconds_text(slow_threshold)));
}

ConnectionLease::ConnectionLease(std::shared_ptr<Pool> pool,
                                 std::shared_ptr<ConnectionWorker> worker,
                                 std::optional<PendingAcquire> pending)
    : pool_(std::move(pool)), worker_(std::move(worker)), pending_(pending) {}

ConnectionLease& ConnectionLease::operator=(ConnectionLease&& other) noexcept {
  if (this != &other) {
    // The overwritten lease gives its own connection back first; otherwise its slot would stay
    // counted in size_.
    if (pool_ != nullptr && worker_ != nullptr) pool_->release(std::move(worker_));
    pool_ = std::move(other.pool_);
    worker_ = std::move(other.worker_);
    pending_ = std::exchange(other.pending_, std::nullopt);
  }
  return *this;
}

ConnectionLease::~ConnectionLease() {
  // A moved-from lease, or one emptied by close(), gives nothing back.
  if (pool_ != nullptr && worker_ != nullptr) pool_->release(std::move(worker_));
}

void ConnectionLease::post(ConnectionTask task) { worker_->post(std::move(task)); }

asio::awaitable<void> ConnectionLease::close() {
  ConnectionWorker* const worker = worker_.get();
  // Queued as a task, so the close runs on the worker's thread after any earlier tasks; the
  // connection pointer is ignored.
  co_await run_raw(*this, [worker](Connection*) {
    worker->close_connection();
    return true;
  });
  // The slot is freed, so the next waiter may be served.
  pool_->discard(std::move(worker_), false);
  pool_.reset();
}

void ConnectionLease::reopen(PendingAcquire pending) {
  // Runs before spawn_worker so that the new worker takes the updated file number and identity.
  pool_->follow_file();
  // keep_slot true: the slot passes to the spawned worker, so size_ does not change.
  pool_->discard(std::move(worker_), true);
  worker_ = pool_->spawn_worker();
  pending_ = pending;
}

// A strand, so on_deadline and the cancels posted by start_wait and deliver never run at the same
// time on a multi-threaded executor.
Pool::Waiter::Waiter(const asio::any_io_executor& ex) : timer(asio::make_strand(ex)) {}

Pool::Pool(std::string path, DatabaseSettings settings)
    : path_(std::move(path)), settings_(settings) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    // Set under mu_ so that the upkeep loop's wait predicate sees it.
    closed_ = true;
    upkeep_cv_.notify_all();
  }
  if (upkeep_.joinable()) upkeep_.join();
  // After the join, no other thread touches idle_. Clearing the vectors drops the last references,
  // which joins the workers' threads.
  for (auto& idle : idle_) idle.worker->stop();
  idle_.clear();
  retired_.clear();
}

void Pool::start_upkeep() {
  std::lock_guard lock(mu_);
  // A second call, or one made after closing, does nothing.
  if (upkeep_.joinable() || closed_) return;
  upkeep_ = std::thread([this] { upkeep_loop(); });
}

std::optional<Grant> Pool::take_locked() {
  if (closed_) return Grant{Grant::Kind::kClosed, nullptr, {}};
  // An idle connection is not handed out while others wait, so a newcomer cannot overtake the
  // queue.
  if (!waiters_.empty()) return std::nullopt;
  if (!idle_.empty()) {
    // The most recently returned connection is lent first, leaving older idle ones to reach their
    // idle deadline.
    Idle idle = std::move(idle_.back());
    idle_.pop_back();
    return Grant{Grant::Kind::kConnection, std::move(idle.worker), idle.since};
  }
  if (size_ < settings_.pool.max_connections) {
    // The slot is counted before its connection exists, so concurrent acquires cannot exceed
    // max_connections.
    ++size_;
    return Grant{Grant::Kind::kSlot, nullptr, {}};
  }
  return std::nullopt;
}

std::optional<Grant> Pool::try_take() {
  std::lock_guard lock(mu_);
  return take_locked();
}

asio::awaitable<Grant> Pool::wait(Clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  // Bound to a local: g++ 12 destroys a closure built inside a co_await expression twice.
  auto initiation = [this, ex, deadline](auto handler) {
    start_wait(ex, deadline, completion_for<decltype(handler), Grant>(std::move(handler)));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Grant)>(
      std::move(initiation), asio::use_awaitable);
}

void Pool::start_wait(const asio::any_io_executor& ex, Clock::time_point deadline,
                      GrantHandler complete) {
  // Shared by the timer handler, the queue and the posted cancel.
  auto waiter = std::make_shared<Waiter>(ex);
  waiter->complete = std::move(complete);
  // The timer runs before the waiter is queued, so that a grant's cancel always finds it
  // waiting; its handler keeps the pool alive.
  waiter->timer.expires_at(deadline);
  // The error code is ignored: after a grant, complete is already empty, so on_deadline returns
  // without doing anything.
  waiter->timer.async_wait([self = shared_from_this(), waiter](const boost::system::error_code&) {
    self->on_deadline(waiter);
  });
  std::optional<Grant> ready;
  GrantHandler now;
  {
    std::lock_guard lock(mu_);
    if (!waiter->complete) return;  // the deadline has already passed and been reported
    ready = take_locked();
    if (ready) {
      now = std::move(waiter->complete);
    } else {
      waiters_.push_back(waiter);
    }
  }
  if (ready) {
    // The timer lives on a strand, and this code may run on another thread, so the cancel is
    // posted there rather than called directly.
    asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
    now(std::move(*ready));
  }
}

void Pool::on_deadline(const std::shared_ptr<Waiter>& waiter) {
  GrantHandler complete;
  {
    std::lock_guard lock(mu_);
    if (!waiter->complete) return;
    complete = std::move(waiter->complete);
    // Leaves the queue so hand_out_locked cannot serve it after the time-out.
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
  }
  complete(Grant{Grant::Kind::kTimedOut, nullptr, {}});
}

// Needs mu_. Serves waiters front first while idle connections or free slots last, moving each
// handler out so its timer finds it taken. Example: two waiters, one idle connection, size_ at
// max: the first waiter gets the connection and the second stays queued.
std::vector<Pool::Handout> Pool::hand_out_locked() {
  std::vector<Handout> out;
  const auto now = Clock::now();
  while (!waiters_.empty()) {
    Grant grant;
    if (!idle_.empty()) {
      Idle idle = std::move(idle_.back());
      idle_.pop_back();
      grant = Grant{Grant::Kind::kConnection, std::move(idle.worker), idle.since};
    } else if (size_ < settings_.pool.max_connections) {
      ++size_;
      grant = Grant{Grant::Kind::kSlot, nullptr, now};
    } else {
      break;
    }
    std::shared_ptr<Waiter> waiter = std::move(waiters_.front());
    waiters_.pop_front();
    GrantHandler complete = std::move(waiter->complete);
    out.push_back(Handout{std::move(waiter), std::move(complete), std::move(grant)});
  }
  return out;
}

// Called without mu_, because completing a handler may run arbitrary code.
void Pool::deliver(std::vector<Handout> handouts) {
  for (auto& h : handouts) {
    auto waiter = h.waiter;
    asio::post(waiter->timer.get_executor(), [waiter] { waiter->timer.cancel(); });
    h.complete(std::move(h.grant));
  }
}

void Pool::wake_upkeep_locked() {
  upkeep_wake_ = true;
  upkeep_cv_.notify_one();
  // Wakes wait_until callers as well.
  changed_cv_.notify_all();
}

std::shared_ptr<ConnectionWorker> Pool::spawn_worker() {
  std::optional<FileIdentity> file;
  FileTurn turn{open_files_, 0, saturating_add(Clock::now(), settings_.pool.acquire_timeout)};
  {
    std::lock_guard lock(mu_);
    // The identity and the number are read together, so the worker's file number matches the file
    // it will open.
    file = file_;
    turn.file_number = file_number_;
  }
  return std::make_shared<ConnectionWorker>(path_, settings_.connection, std::move(file),
                                            next_worker_number++, std::move(turn));
}

void Pool::set_database_file(FileIdentity file) {
  std::lock_guard lock(mu_);
  file_ = std::move(file);
}

void Pool::follow_file() {
  const FileIdentity* served = nullptr;
  {
    std::lock_guard lock(mu_);
    // There is nothing to follow before set_database_file, or when the name is empty.
    if (!file_ || file_->file.empty()) return;
    served = &*file_;
  }
  // Only the name is read outside mu_, and it is never written once set.
  const std::optional<FileIdentity> now = file_now(served->file);
  std::vector<std::shared_ptr<ConnectionWorker>> stale;
  std::vector<Handout> handouts;
  {
    std::lock_guard lock(mu_);
    // Changed when a file differs in identity from the served one, appears after having been
    // missing, or disappears. A file that stays missing is unchanged, so the log and retirement
    // happen once per change.
    const bool changed = now ? file_missing_ || !same_identity(*now, *file_) : !file_missing_;
    if (!changed) return;
    // Workers carrying an older number are no longer served: release closes them, and acquire
    // discards them.
    ++file_number_;
    file_missing_ = !now;
    if (now) {
      file_->device = now->device;
      file_->inode = now->inode;
    }
    for (auto& idle : idle_) stale.push_back(std::move(idle.worker));
    // Retired idle connections leave size_, freeing slots that hand_out_locked gives to waiters.
    size_ -= idle_.size();
    idle_.clear();
    handouts = hand_out_locked();
    changed_cv_.notify_all();
  }
  if (now) {
    ZARN_LOG(kWarn, kPoolTarget, "database file was replaced by another file; serving the new one",
             log::display("path", base::to_lossy_utf8(now->file)));
  }
  // Outside mu_, because stopping touches the workers; retire takes mu_ itself.
  retire(std::move(stale));
  deliver(std::move(handouts));
}

bool Pool::serves(const ConnectionWorker& worker) const {
  std::lock_guard lock(mu_);
  return worker.file_number() == file_number_;
}

void Pool::retire(std::vector<std::shared_ptr<ConnectionWorker>> workers) {
  if (workers.empty()) return;
  for (auto& w : workers) w->stop();
  std::lock_guard lock(mu_);
  for (auto& w : workers) retired_.push_back(std::move(w));
  wake_upkeep_locked();
}

void Pool::release(std::shared_ptr<ConnectionWorker> worker) {
  const auto now = Clock::now();
  // The start-up connection is never lent again: queries get reading connections only.
  const bool keep = !worker->writes() && worker->usable() &&
                    now < saturating_add(worker->created_at(), settings_.pool.max_lifetime);
  if (keep) {
    std::vector<Handout> handouts;
    {
      std::lock_guard lock(mu_);
      // When the pool is closing, the connection is not idled; it waits in retired_ for the
      // destructor.
      if (closed_) {
        --size_;
        retired_.push_back(std::move(worker));
        return;
      }
      // A connection to a file no longer served is closed below instead. Checked under mu_, so
      // that none can wait idle once follow_file has retired the idle ones.
      if (worker->file_number() == file_number_) {
        idle_.push_back(Idle{std::move(worker), now});
        // The upkeep is woken only when this connection must be closed before it would look
        // again anyway: otherwise every query would wake it for nothing.
        const bool sooner = idle_deadline(*idle_.back().worker, now) < upkeep_until_;
        handouts = hand_out_locked();
        if (sooner) {
          wake_upkeep_locked();
        } else {
          changed_cv_.notify_all();
        }
      }
    }
    // A null worker means it was moved into idle_. Otherwise its file number was stale, and it
    // falls through to be closed.
    if (worker == nullptr) {
      deliver(std::move(handouts));
      return;
    }
  }
  discard(std::move(worker), false);
}

void Pool::discard(std::shared_ptr<ConnectionWorker> worker, bool keep_slot) {
  // Stopped before taking mu_, since no worker is touched under the lock.
  worker->stop();
  std::vector<Handout> handouts;
  {
    std::lock_guard lock(mu_);
    retired_.push_back(std::move(worker));
    if (!keep_slot) {
      --size_;
      handouts = hand_out_locked();
    }
    // Wakes the upkeep so it joins the stopped worker.
    wake_upkeep_locked();
  }
  deliver(std::move(handouts));
}

bool Pool::expired(const Grant& grant, Clock::time_point now) const {
  return now >= idle_deadline(*grant.worker, grant.idle_since);
}

Clock::time_point Pool::idle_deadline(const ConnectionWorker& worker,
                                      Clock::time_point idle_since) const {
  // The earlier of the two limits. Example: created at 0, max_lifetime 30min, idle since 29min,
  // idle_timeout 10min: the connection closes at 30min.
  return std::min(saturating_add(idle_since, settings_.pool.idle_timeout),
                  saturating_add(worker.created_at(), settings_.pool.max_lifetime));
}

PoolStats Pool::stats() const {
  std::lock_guard lock(mu_);
  return PoolStats{size_, idle_.size(), waiters_.size()};
}

void Pool::upkeep_loop() {
  std::unique_lock lock(mu_);
  while (!closed_) {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<ConnectionWorker>> expired_workers;
    auto next = Clock::time_point::max();
    for (auto it = idle_.begin(); it != idle_.end();) {
      const auto end = idle_deadline(*it->worker, it->since);
      if (now >= end) {
        expired_workers.push_back(std::move(it->worker));
        it = idle_.erase(it);
        // An expired connection leaves size_, so its slot can go to a waiter.
        --size_;
      } else {
        next = std::min(next, end);
        ++it;
      }
    }
    std::vector<Handout> handouts;
    if (!expired_workers.empty()) {
      handouts = hand_out_locked();
      changed_cv_.notify_all();
    }
    // Taken under the lock, joined only after unlocking.
    std::vector<std::shared_ptr<ConnectionWorker>> finished = std::move(retired_);
    retired_.clear();
    // Cleared before unlocking, so a wake that arrives during the work below stays set and the
    // next wait returns at once.
    upkeep_wake_ = false;
    upkeep_until_ = next;
    lock.unlock();

    for (auto& w : expired_workers) w->stop();
    deliver(std::move(handouts));
    // Joins the threads, each after it has closed its connection.
    expired_workers.clear();
    finished.clear();

    lock.lock();
    // With no idle connections, it sleeps until woken or closed.
    if (next == Clock::time_point::max()) {
      upkeep_cv_.wait(lock, [this] { return closed_ || upkeep_wake_; });
    } else {
      upkeep_cv_.wait_until(lock, next, [this] { return closed_ || upkeep_wake_; });
    }
  }
}

asio::awaitable<std::expected<ConnectionLease, SqlError>> acquire(std::shared_ptr<Pool> pool) {
  const PoolSettings settings = pool->settings().pool;
  const auto start = Clock::now();
  // No co_await inside a conditional expression: g++ 12 mishandles its temporaries.
  Grant grant;
  if (std::optional<Grant> taken = pool->try_take()) {
    grant = std::move(*taken);
  } else {
    grant = co_await pool->wait(saturating_add(start, settings.acquire_timeout));
  }

  switch (grant.kind) {
    case Grant::Kind::kTimedOut:
      co_return std::unexpected(SqlError::pool_timed_out());
    case Grant::Kind::kClosed:
      co_return std::unexpected(SqlError::pool_closed());
    case Grant::Kind::kConnection: {
      // After follow_file, so that a connection to a file no longer served is not handed out.
      pool->follow_file();
      // The age check needs no trip to the worker's thread; usable() is asked only when
      // test_before_acquire is set.
      const bool usable = !pool->expired(grant, Clock::now()) &&
                          (!settings.test_before_acquire || grant.worker->usable()) &&
                          pool->serves(*grant.worker);
      if (usable) {
        log_acquire_time(Clock::now() - start, settings.slow_acquire_threshold);
        // No pending acquire is needed, since the connection is already open and its time is
        // logged now.
        co_return ConnectionLease(std::move(pool), std::move(grant.worker));
      }
      // Its place goes to a new connection.
      pool->discard(std::move(grant.worker), true);
      break;
    }
    case Grant::Kind::kSlot:
      // Runs before spawning, so the new connection opens the file currently at the path.
      pool->follow_file();
      break;
  }
  // This connection's acquire time is logged when its first task starts.
  auto fresh = pool->spawn_worker();
  co_return ConnectionLease(std::move(pool), std::move(fresh),
                            PendingAcquire{start, settings.slow_acquire_threshold});
}

}  // namespace zarn::db::detail
