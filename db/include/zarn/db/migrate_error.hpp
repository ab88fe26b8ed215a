#pragma once
// The migration runner's error: a failed statement of the runner, a failed migration, or an
// applied migration that the program does not carry, that was modified or left partly applied.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zarn/db/sql_error.hpp"

namespace zarn::db {

// The bookkeeping table of applied migrations.
inline constexpr std::string_view kMigrationsTable = "_zarn_migrations";

class MigrateError {
 public:
  // A statement of the runner failed (taking a connection, bookkeeping, BEGIN, COMMIT).
  struct Execute {
    SqlError error;
    friend bool operator==(const Execute&, const Execute&) = default;
  };
  // A migration's own SQL failed.
  struct ExecuteMigration {
    SqlError error;
    std::int64_t version = 0;
    friend bool operator==(const ExecuteMigration&, const ExecuteMigration&) = default;
  };
  // An applied version that the program does not carry.
  struct VersionMissing {
    std::int64_t version = 0;
    friend bool operator==(const VersionMissing&, const VersionMissing&) = default;
  };
  // An applied migration whose checksum differs from the embedded one.
  struct VersionMismatch {
    std::int64_t version = 0;
    friend bool operator==(const VersionMismatch&, const VersionMismatch&) = default;
  };
  // A bookkeeping row with success false.
  struct Dirty {
    std::int64_t version = 0;
    friend bool operator==(const Dirty&, const Dirty&) = default;
  };

  using Kind = std::variant<Execute, ExecuteMigration, VersionMissing, VersionMismatch, Dirty>;

  // Implicit from each variant.
  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  MigrateError(T&& kind) : kind_(std::forward<T>(kind)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Kind& kind() const { return kind_; }

  // "while executing migration 2: error returned from database: (code: 1) ..." and so on.
  [[nodiscard]] std::string message() const;
  // The SQL error's message and causes under Execute and ExecuteMigration; nothing otherwise.
  [[nodiscard]] std::vector<std::string> causes() const;
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const MigrateError& a, const MigrateError& b);

 private:
  Kind kind_;
};

}  // namespace zarn::db
