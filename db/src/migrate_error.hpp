#pragma once
// The migration runner's error: a failed statement of the runner, a failed migration, or an
// applied migration that the program does not carry, that was modified or left partly applied.
// Its texts are composed when it is made (see ErrorTexts).

#include <cstdint>
#include <string_view>

#include "sql_error.hpp"
#include "zarn/db/db_error.hpp"

namespace zarn::db {

// The bookkeeping table of applied migrations.
inline constexpr std::string_view kMigrationsTable = "_zarn_migrations";

class MigrateError : public ErrorTexts {
 public:
  // A statement of the runner failed (taking a connection, bookkeeping, BEGIN, COMMIT):
  // "while executing migrations: {error}", caused by the SQL error.
  [[nodiscard]] static MigrateError execute(const SqlError& error);
  // A migration's own SQL failed: "while executing migration {version}: {error}".
  [[nodiscard]] static MigrateError execute_migration(const SqlError& error, std::int64_t version);
  // An applied version that the program does not carry.
  [[nodiscard]] static MigrateError version_missing(std::int64_t version);
  // An applied migration whose checksum differs from the embedded one.
  [[nodiscard]] static MigrateError version_mismatch(std::int64_t version);
  // A bookkeeping row with success false.
  [[nodiscard]] static MigrateError dirty(std::int64_t version);

 private:
  using ErrorTexts::ErrorTexts;
};

}  // namespace zarn::db
