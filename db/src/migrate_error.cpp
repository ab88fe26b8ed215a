/*
 * Composes MigrateError's message, causes and debug text. execute and execute_migration prefix the
 * SQL error's message and carry its chain and debug text; the other factories have no causes.
 * dirty(3) reads "migration 3 is partially applied; fix and remove row from `_zarn_migrations`
 * table", with the debug text Dirty(3).
 */
#include "migrate_error.hpp"

#include <string>

namespace zarn::db {
namespace {

std::string migration(std::int64_t version) { return "migration " + std::to_string(version); }

std::string debug_of(std::string_view name, std::int64_t version) {
  return std::string(name) + "(" + std::to_string(version) + ")";
}

}  // namespace

MigrateError MigrateError::execute(const SqlError& error) {
  return MigrateError("while executing migrations: " + error.message(), chain_of(error),
                      "Execute(" + error.debug() + ")");
}

// For version 4 and SQL debug text D, the debug text is ExecuteMigration(D, 4).
MigrateError MigrateError::execute_migration(const SqlError& error, std::int64_t version) {
  return MigrateError("while executing " + migration(version) + ": " + error.message(),
                      chain_of(error),
                      "ExecuteMigration(" + error.debug() + ", " + std::to_string(version) + ")");
}

MigrateError MigrateError::version_missing(std::int64_t version) {
  return MigrateError(
      migration(version) + " was previously applied but is missing in the resolved migrations", {},
      debug_of("VersionMissing", version));
}

MigrateError MigrateError::version_mismatch(std::int64_t version) {
  return MigrateError(migration(version) + " was previously applied but has been modified", {},
                      debug_of("VersionMismatch", version));
}

MigrateError MigrateError::dirty(std::int64_t version) {
  return MigrateError(migration(version) + " is partially applied; fix and remove row from `" +
                          std::string(kMigrationsTable) + "` table",
                      {}, debug_of("Dirty", version));
}

}  // namespace zarn::db
