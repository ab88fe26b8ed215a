#pragma once
// Database, a reference-counted handle to the pool of SQLite connections behind the brand and
// project stores, and open_database, which opens the file and brings its schema up to date.
// Handles may be copied and used from any thread.

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zarn/db/db_error.hpp"

namespace zarn::db {

namespace detail {
class Pool;
class PoolAccess;
}  // namespace detail

class Database {
 public:
  // Made by open_database. Copies share the pool, which lives as long as its last holder.
  explicit Database(std::shared_ptr<detail::Pool> pool) : pool_(std::move(pool)) {}

 private:
  // This library's own code reaches the pool through detail::PoolAccess (src/pool.hpp).
  friend class detail::PoolAccess;

  std::shared_ptr<detail::Pool> pool_;
};

// Opens the database at `path` (a file name or a "file:" URI; the file is created when missing,
// its directory never is) and brings its schema up to date with the embedded migrations.
// Failing to get the first connection is DbError::Connect; any later failure is
// DbError::Migrate. Only this open writes: the queries' connections open the file read-only and
// never write it or its log. Should the file be deleted later, every query fails
// (DbError::Query) and nothing is created; a file put at the path is served as it is.
[[nodiscard]] boost::asio::awaitable<std::expected<Database, DbError>> open_database(
    std::string path);

}  // namespace zarn::db
