#include "zarn/db/database.hpp"

#include <utility>

#include "connection_worker.hpp"
#include "pool.hpp"

namespace zarn::db {

namespace asio = boost::asio;

ConnectionLease::ConnectionLease(std::shared_ptr<detail::Pool> pool,
                                 std::shared_ptr<detail::ConnectionWorker> worker)
    : pool_(std::move(pool)), worker_(std::move(worker)) {}

ConnectionLease& ConnectionLease::operator=(ConnectionLease&& other) noexcept {
  if (this != &other) {
    if (pool_ != nullptr && worker_ != nullptr) pool_->release(std::move(worker_));
    pool_ = std::move(other.pool_);
    worker_ = std::move(other.worker_);
  }
  return *this;
}

ConnectionLease::~ConnectionLease() {
  if (pool_ != nullptr && worker_ != nullptr) pool_->release(std::move(worker_));
}

void ConnectionLease::post(detail::ConnectionTask task) { worker_->post(std::move(task)); }

asio::awaitable<std::expected<ConnectionLease, DbError>> Database::acquire() const {
  auto pool = pool_;
  auto lease = co_await detail::acquire(std::move(pool));
  if (!lease) co_return std::unexpected(DbError::query(std::move(lease).error()));
  co_return std::move(*lease);
}

PoolStats Database::stats() const { return pool_->stats(); }

asio::awaitable<std::expected<Database, DbError>> open_database(std::string path,
                                                                DatabaseSettings settings) {
  co_return co_await open_database(std::move(path), settings, embedded_migrations());
}

asio::awaitable<std::expected<Database, DbError>> open_database(
    std::string path, DatabaseSettings settings, std::span<const EmbeddedMigration> migrations) {
  auto pool = std::make_shared<detail::Pool>(std::move(path), settings);
  {
    auto first = co_await detail::acquire(pool);
    if (!first) co_return std::unexpected(DbError::connect(std::move(first).error()));
  }
  pool->start_upkeep();

  auto lease = co_await detail::acquire(pool);
  if (!lease) {
    co_return std::unexpected(DbError::migrate(MigrateError::execute(lease.error())));
  }
  auto migrate = [migrations](Connection& conn) { return run_migrations(conn, migrations); };
  auto migrated = co_await lease->run(std::move(migrate));
  if (!migrated) {
    co_return std::unexpected(DbError::migrate(MigrateError::execute(migrated.error())));
  }
  if (!*migrated) co_return std::unexpected(DbError::migrate(migrated->error()));
  co_return Database(std::move(pool));
}

}  // namespace zarn::db
