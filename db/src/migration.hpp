#pragma once
// The schema migrations embedded in the program and the runner that applies them. The SQL texts
// and their SHA-384 digests are generated into the build from db/migrations/NNNN_name.sql.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "migrate_error.hpp"

namespace zarn::db {

class Connection;

inline constexpr std::size_t kChecksumSize = 48;

struct EmbeddedMigration {
  std::string_view description;                      // "settings", "starter brand", ...
  std::string_view sql;                              // one or more statements, run as one batch
  std::array<std::uint8_t, kChecksumSize> checksum;  // SHA-384 of the exact bytes of sql
  std::int64_t version;
  std::string_view file_name;  // "0001_settings.sql"
};

// The ten migrations in ascending version order.
[[nodiscard]] std::span<const EmbeddedMigration> embedded_migrations();

// Brings the connection's database up to date with `migrations` (ascending versions): creates
// the bookkeeping table if needed, refuses a partly-applied migration, an applied version not in
// the list and an applied migration whose checksum differs, then applies each missing migration
// in its own transaction together with its bookkeeping row. A failure leaves the failing
// migration rolled back and the earlier ones applied. Runs on the connection's thread.
[[nodiscard]] std::expected<void, MigrateError> run_migrations(
    Connection& conn, std::span<const EmbeddedMigration> migrations);

}  // namespace zarn::db
