#pragma once
// open_database with settings and migrations of the caller's choosing: the public overload uses
// the defaults and the embedded migrations; tests shorten the durations or stop at an earlier
// migration.

#include <expected>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "migration.hpp"
#include "settings.hpp"
#include "zarn/db/database.hpp"
#include "zarn/db/db_error.hpp"

namespace zarn::db {

// As open_database(path), with `migrations` in ascending versions, e.g. a prefix of
// embedded_migrations() to set up a database as an earlier program version left it.
[[nodiscard]] boost::asio::awaitable<std::expected<Database, DbError>> open_database(
    std::string path, DatabaseSettings settings,
    std::span<const EmbeddedMigration> migrations = embedded_migrations());

}  // namespace zarn::db
