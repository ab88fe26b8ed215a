#include "zarn/db/database.hpp"

#include <utility>

#include "migrate_error.hpp"
#include "open.hpp"
#include "pool.hpp"

namespace zarn::db {

namespace asio = boost::asio;

asio::awaitable<std::expected<Database, DbError>> open_database(std::string path) {
  co_return co_await open_database(std::move(path), DatabaseSettings{});
}

asio::awaitable<std::expected<Database, DbError>> open_database(
    std::string path, DatabaseSettings settings, std::span<const EmbeddedMigration> migrations) {
  auto pool = std::make_shared<detail::Pool>(std::move(path), settings);
  {
    auto first = co_await detail::acquire(pool);
    if (!first) co_return std::unexpected(DbError::connect(first.error()));
    // Waits for the new connection to open (creating the file when missing), and learns which
    // file it is: later connections must open that one.
    auto opened = co_await first->run([](Connection& c) { return c.file(); });
    if (!opened) co_return std::unexpected(DbError::connect(opened.error()));
    pool->set_database_file(std::move(*opened));
  }
  pool->start_upkeep();

  auto lease = co_await detail::acquire(pool);
  if (!lease) co_return std::unexpected(DbError::migrate(MigrateError::execute(lease.error())));
  auto migrate = [migrations](Connection& conn) { return run_migrations(conn, migrations); };
  auto migrated = co_await lease->run(std::move(migrate));
  if (!migrated) {
    co_return std::unexpected(DbError::migrate(MigrateError::execute(migrated.error())));
  }
  if (!*migrated) co_return std::unexpected(DbError::migrate(migrated->error()));
  co_return Database(std::move(pool));
}

}  // namespace zarn::db
