#pragma once
// DbError, the one error type of the storage layer. Each variant prints a fixed prefix and the
// text of what it carries; Connect, Migrate, Query and Deserialize have the carried error as
// their cause.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zarn/db/migrate_error.hpp"
#include "zarn/db/sql_error.hpp"
#include "zarn/json/error.hpp"

namespace zarn::db {

class DbError {
 public:
  struct Connect {
    SqlError error;
  };
  struct Migrate {
    MigrateError error;
  };
  struct Query {
    SqlError error;
  };
  // "brand {id}", "brand {id} revision {revision}", "project {id}".
  struct NotFound {
    std::string text;
  };
  struct InvalidInput {
    std::string text;
  };
  struct Deserialize {
    json::Error error;
  };

  using Kind = std::variant<Connect, Migrate, Query, NotFound, InvalidInput, Deserialize>;

  // Implicit from each variant.
  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  DbError(T&& kind) : kind_(std::forward<T>(kind)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] static DbError connect(SqlError e) { return Connect{std::move(e)}; }
  [[nodiscard]] static DbError migrate(MigrateError e) { return Migrate{std::move(e)}; }
  [[nodiscard]] static DbError query(SqlError e) { return Query{std::move(e)}; }
  [[nodiscard]] static DbError not_found(std::string text) { return NotFound{std::move(text)}; }
  [[nodiscard]] static DbError invalid_input(std::string text) {
    return InvalidInput{std::move(text)};
  }
  [[nodiscard]] static DbError deserialize(json::Error e) { return Deserialize{std::move(e)}; }

  [[nodiscard]] const Kind& kind() const { return kind_; }
  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&kind_);
  }

  // "failed to connect to SQLite database: {0}", "failed to apply migrations: {0}",
  // "database query failed: {0}", "not found: {0}", "invalid input: {0}",
  // "failed to deserialize value from JSON: {0}".
  [[nodiscard]] std::string message() const;
  // The carried error's message followed by its own causes; empty for NotFound and
  // InvalidInput.
  [[nodiscard]] std::vector<std::string> causes() const;
  // `NotFound("brand acme")`.
  [[nodiscard]] std::string debug() const;
  // The payload on its own line, indented four spaces and followed by a comma:
  // "NotFound(\n    \"brand acme\",\n)".
  [[nodiscard]] std::string debug_pretty() const;

 private:
  Kind kind_;
};

}  // namespace zarn::db
