#include "pool.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zarn/testing/log_capture.hpp"

namespace zarn::db::detail {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using testing::run;
using zarn::testing::LogCapture;

constexpr auto kNever = std::chrono::hours(24);
constexpr auto kPatience = std::chrono::seconds(30);

constexpr std::string_view kSlowAcquire =
    "acquired connection, but time to acquire exceeded slow threshold";

using Lease = std::optional<ConnectionLease>;

// Marks the connection, and tells whether it was marked already: a temporary table lives as
// long as its connection, so a mark found means a connection lent before.
bool seen_before(Connection& c) {
  bool seen = false;
  {
    auto st = c.prepare("SELECT count(*) FROM temp.sqlite_master WHERE name = 'seen'");
    EXPECT_TRUE(st.has_value());
    if (!st) return false;
    EXPECT_TRUE(st->step().value_or(false));
    seen = st->column_int64(0).value_or(0) == 1;
  }
  if (!seen) {
    EXPECT_TRUE(c.execute_batch("CREATE TEMP TABLE seen (x)").has_value());
  }
  return seen;
}

asio::awaitable<Lease> lend(std::shared_ptr<Pool> pool) {
  auto lease = co_await acquire(std::move(pool));
  EXPECT_TRUE(lease.has_value()) << lease.error().message();
  if (!lease) co_return std::nullopt;
  co_return std::move(*lease);
}

// Whether the lease's connection was lent before (see seen_before); nullopt when the task failed.
asio::awaitable<std::optional<bool>> reused(Lease& lease) {
  if (!lease) co_return std::nullopt;
  auto seen = co_await lease->run([](Connection& c) { return seen_before(c); });
  EXPECT_TRUE(seen.has_value()) << seen.error().message();
  if (!seen) co_return std::nullopt;
  co_return *seen;
}

// Yields to the other coroutines until `done()` holds; false when it still does not after a
// generous deadline.
template <class Done>
asio::awaitable<bool> eventually(Done done) {
  auto ex = co_await asio::this_coro::executor;
  const auto deadline = Clock::now() + kPatience;
  while (!done()) {
    if (Clock::now() >= deadline) co_return false;
    co_await asio::post(ex, asio::use_awaitable);
  }
  co_return true;
}

bool same(const PoolStats& a, const PoolStats& b) {
  return a.size == b.size && a.idle == b.idle && a.waiters == b.waiters;
}

std::string show(const PoolStats& s) {
  return "size " + std::to_string(s.size) + ", idle " + std::to_string(s.idle) + ", waiters " +
         std::to_string(s.waiters);
}

#define EXPECT_STATS(pool, expected)             \
  EXPECT_TRUE(same((pool)->stats(), (expected))) \
      << "got " << show((pool)->stats()) << "; expected " << show(expected)

asio::awaitable<std::optional<FileIdentity>> first_open(std::shared_ptr<Pool> pool) {
  Lease first = co_await lend(pool);
  if (!first) co_return std::nullopt;
  auto file = co_await first->run([](Connection& c) { return c.file(); });
  EXPECT_TRUE(file.has_value()) << file.error().message();
  if (!file) co_return std::nullopt;
  co_return *file;
}

class PoolTest : public ::testing::Test {
 protected:
  // A pool on a new file, started as the database starts it: the first connection creates the
  // file and is given back, which closes it, and the upkeep runs unless told otherwise.
  std::shared_ptr<Pool> make_pool(PoolSettings settings, bool upkeep = true) {
    DatabaseSettings all;
    all.pool = settings;
    auto pool = std::make_shared<Pool>((dir_.path() / "pool.sqlite").string(), all);
    auto file = run(first_open(pool));
    EXPECT_TRUE(file.has_value());
    if (file) pool->set_database_file(std::move(*file));
    if (upkeep) pool->start_upkeep();
    return pool;
  }

  testing::TempDir dir_;
};

asio::awaitable<void> lend_and_return(std::shared_ptr<Pool> pool) {
  Lease a = co_await lend(pool);
  EXPECT_STATS(pool, (PoolStats{1, 0, 0}));
  EXPECT_EQ(co_await reused(a), false);
  a.reset();
  EXPECT_STATS(pool, (PoolStats{1, 1, 0}));

  a = co_await lend(pool);
  EXPECT_EQ(co_await reused(a), true);
  // The only connection is out: the next lease opens another.
  Lease b = co_await lend(pool);
  EXPECT_EQ(co_await reused(b), false);
  EXPECT_STATS(pool, (PoolStats{2, 0, 0}));

  // Assigning over a lease gives its connection back.
  *a = std::move(*b);
  EXPECT_STATS(pool, (PoolStats{2, 1, 0}));
  b.reset();  // moved from: gives back nothing
  EXPECT_STATS(pool, (PoolStats{2, 1, 0}));
  a.reset();
  EXPECT_STATS(pool, (PoolStats{2, 2, 0}));
}

TEST_F(PoolTest, ALeaseIsGivenBackAndLentAgain) {
  auto pool = make_pool(PoolSettings{});
  // The start-up connection, which may write, is never lent again.
  EXPECT_STATS(pool, (PoolStats{0, 0, 0}));
  run(lend_and_return(pool));
  EXPECT_STATS(pool, (PoolStats{2, 2, 0}));
}

enum class Retired {
  kNo,         // lent again
  kOnRelease,  // closed as it is given back
  kByUpkeep,   // closed while idle, by the upkeep thread
  kOnAcquire,  // left idle (no upkeep), but a new connection is lent in its place
};

// Lends the one connection and gives it back; then lends one again.
asio::awaitable<void> lend_used(std::shared_ptr<Pool> pool) {
  Lease lease = co_await lend(pool);
  EXPECT_EQ(co_await reused(lease), false);
}

asio::awaitable<std::optional<bool>> lend_again(std::shared_ptr<Pool> pool) {
  Lease lease = co_await lend(pool);
  co_return co_await reused(lease);
}

TEST_F(PoolTest, IdleAndOldConnectionsAreRetired) {
  const struct {
    const char* name;
    Clock::duration idle_timeout;
    Clock::duration max_lifetime;
    bool upkeep;
    Retired retired;
  } kCases[] = {
      {"neither idle nor old", kNever, kNever, true, Retired::kNo},
      {"idle too long", std::chrono::milliseconds(1), kNever, true, Retired::kByUpkeep},
      {"old while idle", kNever, std::chrono::milliseconds(50), true, Retired::kByUpkeep},
      {"old when given back", kNever, Clock::duration::zero(), false, Retired::kOnRelease},
      {"idle too long, before the upkeep sees it", Clock::duration::zero(), kNever, false,
       Retired::kOnAcquire},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PoolSettings settings;
    settings.max_connections = 1;
    settings.idle_timeout = c.idle_timeout;
    settings.max_lifetime = c.max_lifetime;
    auto pool = make_pool(settings, c.upkeep);
    run(lend_used(pool));
    switch (c.retired) {
      case Retired::kNo:
      case Retired::kOnAcquire:
        EXPECT_STATS(pool, (PoolStats{1, 1, 0}));
        break;
      case Retired::kOnRelease:
        EXPECT_STATS(pool, (PoolStats{0, 0, 0}));
        break;
      case Retired::kByUpkeep:
        EXPECT_TRUE(pool->wait_until(Clock::now() + kPatience, [](const PoolStats& s) {
          return s.size == 0;
        })) << show(pool->stats());
        break;
    }
    EXPECT_EQ(run(lend_again(pool)), c.retired == Retired::kNo);
    if (c.retired == Retired::kOnAcquire) {
      // The retired connection's place went to the new one.
      EXPECT_LE(pool->stats().size, 1u);
    }
  }
}

asio::awaitable<void> lend_and_wait(std::shared_ptr<Pool> pool, bool* done) {
  Lease lease = co_await lend(pool);
  EXPECT_TRUE((co_await reused(lease)).has_value());
  *done = true;
}

// Lends an idle connection, a new one, and one waited for: each is one acquire.
asio::awaitable<void> three_acquires(std::shared_ptr<Pool> pool) {
  auto ex = co_await asio::this_coro::executor;
  Lease idle = co_await lend(pool);
  Lease fresh = co_await lend(pool);
  EXPECT_TRUE((co_await reused(idle)).has_value());
  EXPECT_TRUE((co_await reused(fresh)).has_value());
  bool done = false;
  asio::co_spawn(ex, lend_and_wait(pool, &done), asio::detached);
  EXPECT_TRUE(co_await eventually([&] { return pool->stats().waiters == 1; }));
  idle.reset();
  EXPECT_TRUE(co_await eventually([&] { return done; }));
}

TEST_F(PoolTest, SlowAcquiresAreLogged) {
  const struct {
    Clock::duration threshold;
    std::size_t warnings;
    const char* threshold_text;
  } kCases[] = {
      {Clock::duration::zero(), 3, "slow_acquire_threshold_secs=0.0"},
      {kNever, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.warnings);
    PoolSettings settings;
    settings.max_connections = 2;
    settings.slow_acquire_threshold = c.threshold;
    auto pool = make_pool(settings);
    LogCapture capture("sqlite::pool=warn");
    run(three_acquires(pool));
    const auto lines = capture.lines();
    EXPECT_EQ(lines.size(), c.warnings) << ::testing::PrintToString(lines);
    for (const auto& line : lines) {
      EXPECT_TRUE(line.starts_with("WARN " + std::string(kSlowAcquire) + " aquired_after_secs="))
          << line;
      EXPECT_TRUE(line.ends_with(c.threshold_text)) << line;
    }
  }
}

asio::awaitable<std::string> acquire_while_held(std::shared_ptr<Pool> pool, bool hold) {
  Lease held;
  if (hold) held = co_await lend(pool);
  auto lease = co_await acquire(pool);
  EXPECT_EQ(pool->stats().waiters, 0u);
  co_return lease ? "acquired" : lease.error().message();
}

TEST_F(PoolTest, AcquireTimesOutWhenEveryConnectionIsLent) {
  const std::string kTimedOut = "pool timed out while waiting for an open connection";
  const struct {
    bool hold;
    Clock::duration timeout;
    std::string outcome;
  } kCases[] = {
      {false, Clock::duration::zero(), "acquired"},  // a free connection needs no wait
      {true, Clock::duration::zero(), kTimedOut},
      {true, std::chrono::milliseconds(20), kTimedOut},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.outcome + " after " + std::to_string(c.timeout.count()));
    PoolSettings settings;
    settings.max_connections = 1;
    settings.acquire_timeout = c.timeout;
    auto pool = make_pool(settings);
    EXPECT_EQ(run(acquire_while_held(pool, c.hold)), c.outcome);
    // A waiter that gave up takes nothing with it: the connection is back, idle.
    EXPECT_STATS(pool, (PoolStats{1, 1, 0}));
  }
}

asio::awaitable<void> churn_one(std::shared_ptr<Pool> pool, std::size_t most,
                                std::atomic<int>* done) {
  Lease lease = co_await lend(pool);
  EXPECT_TRUE((co_await reused(lease)).has_value());
  EXPECT_LE(pool->stats().size, most);
  ++*done;
}

asio::awaitable<void> churn(std::shared_ptr<Pool> pool, int n, std::size_t most,
                            std::atomic<int>* done) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < n; ++i) asio::co_spawn(ex, churn_one(pool, most, done), asio::detached);
}

// Leases taken and given back from several threads while connections are retired on release,
// by the upkeep and on acquire: every acquire is served, no more than the maximum are open, and
// the count of connections comes back to nothing.
TEST_F(PoolTest, RetirementRacingWithLeasesKeepsTheCount) {
  PoolSettings settings;
  settings.max_connections = 2;
  settings.idle_timeout = std::chrono::milliseconds(1);
  settings.max_lifetime = std::chrono::milliseconds(5);
  auto pool = make_pool(settings);
  std::atomic<int> done{0};
  run(churn(pool, 100, settings.max_connections, &done), 4);
  EXPECT_EQ(done.load(), 100);
  EXPECT_TRUE(pool->wait_until(Clock::now() + kPatience, [](const PoolStats& s) {
    return s.size == 0 && s.idle == 0 && s.waiters == 0;
  })) << show(pool->stats());
}

}  // namespace
}  // namespace zarn::db::detail
