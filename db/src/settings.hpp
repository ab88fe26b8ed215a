#pragma once
// Connection and pool settings. Every default is the value the database is run with; tests
// shorten the durations.

#include <chrono>
#include <cstddef>

namespace zarn::db {

struct ConnectionSettings {
  // A locked database is retried this long before "database is locked" is reported.
  std::chrono::milliseconds busy_timeout{5000};
  // Prepared statements kept per connection, least recently used dropped first.
  std::size_t statement_cache_capacity = 100;
  // A statement that runs this long or longer is logged at WARN level.
  std::chrono::steady_clock::duration slow_statement_threshold = std::chrono::seconds(1);
};

struct PoolSettings {
  std::size_t max_connections = 10;
  // How long an acquire waits for a connection before the pool time-out error.
  std::chrono::steady_clock::duration acquire_timeout = std::chrono::seconds(30);
  // An idle connection is closed after this long unused.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(600);
  // A connection this old is closed instead of being kept (when given back or while idle).
  std::chrono::steady_clock::duration max_lifetime = std::chrono::seconds(1800);
  // An acquire that takes this long or longer is logged at WARN level.
  std::chrono::steady_clock::duration slow_acquire_threshold = std::chrono::seconds(2);
  // Check that an idle connection is still usable before handing it out (a flag its worker
  // keeps; no trip to the worker).
  bool test_before_acquire = true;
};

struct DatabaseSettings {
  ConnectionSettings connection;
  PoolSettings pool;
};

}  // namespace zarn::db
