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
  // The start-up connection: the only one that writes. It creates the file when missing and
  // migrates it, and is closed before the database serves any query; every later connection
  // only reads, so a file put at the path later is read as it is.
  auto startup = co_await detail::acquire(pool);
  if (!startup) co_return std::unexpected(DbError::connect(startup.error()));
  // Waits for the connection to open, and learns which file it is: later connections must open
  // that one.
  auto opened = co_await startup->run([](Connection& c) { return c.file(); });
  if (!opened) co_return std::unexpected(DbError::connect(opened.error()));
  pool->set_database_file(std::move(*opened));
  pool->start_upkeep();

  auto migrate = [migrations](Connection& conn) { return run_migrations(conn, migrations); };
  auto migrated = co_await startup->run(std::move(migrate));
  if (!migrated) {
    co_return std::unexpected(DbError::migrate(MigrateError::execute(migrated.error())));
  }
  if (!*migrated) co_return std::unexpected(DbError::migrate(migrated->error()));
  co_await startup->close();
  co_return Database(std::move(pool));
}

}  // namespace zarn::db
