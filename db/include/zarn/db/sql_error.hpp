#pragma once
// The SQL layer's error: what SQLite, the connection pool or a column decode reported. Plain
// value; copies share nothing mutable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zarn::db {

class MigrateError;

class SqlError {
 public:
  // An error reported by SQLite: its extended result code and message.
  struct Database {
    int code = 0;
    std::string message;
    friend bool operator==(const Database&, const Database&) = default;
  };
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };
  struct Configuration {
    std::string text;
    friend bool operator==(const Configuration&, const Configuration&) = default;
  };
  // A query that must return a row returned none.
  struct RowNotFound {
    friend bool operator==(const RowNotFound&, const RowNotFound&) = default;
  };
  struct ColumnDecode {
    std::string index;
    std::string source;
    friend bool operator==(const ColumnDecode&, const ColumnDecode&) = default;
  };
  struct Decode {
    std::string text;
    friend bool operator==(const Decode&, const Decode&) = default;
  };
  struct PoolTimedOut {
    friend bool operator==(const PoolTimedOut&, const PoolTimedOut&) = default;
  };
  struct PoolClosed {
    friend bool operator==(const PoolClosed&, const PoolClosed&) = default;
  };
  struct WorkerCrashed {
    friend bool operator==(const WorkerCrashed&, const WorkerCrashed&) = default;
  };
  struct Migrate {
    std::shared_ptr<const MigrateError> error;  // never null
    friend bool operator==(const Migrate& a, const Migrate& b);
  };

  using Kind = std::variant<Database, Io, Configuration, RowNotFound, ColumnDecode, Decode,
                            PoolTimedOut, PoolClosed, WorkerCrashed, Migrate>;

  // Implicit from each variant.
  template <class T>
    requires std::is_constructible_v<Kind, T&&>
  SqlError(T&& kind) : kind_(std::forward<T>(kind)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] static SqlError database(int code, std::string message);
  [[nodiscard]] static SqlError io(std::string text);
  [[nodiscard]] static SqlError configuration(std::string text);
  [[nodiscard]] static SqlError row_not_found();
  [[nodiscard]] static SqlError column_decode(std::size_t index, std::string source);
  [[nodiscard]] static SqlError decode(std::string text);
  [[nodiscard]] static SqlError pool_timed_out();
  [[nodiscard]] static SqlError pool_closed();
  [[nodiscard]] static SqlError worker_crashed();
  [[nodiscard]] static SqlError migrate(MigrateError error);

  [[nodiscard]] const Kind& kind() const { return kind_; }
  // The SQLite error when this is one, else nullptr.
  [[nodiscard]] const Database* database_error() const { return std::get_if<Database>(&kind_); }

  // "error returned from database: (code: 14) unable to open database file" and so on.
  [[nodiscard]] std::string message() const;
  // Messages of the source errors, nearest first: the SQLite error ("(code: N) text") under a
  // database error, the source text under I/O, configuration and decode errors, the runner's
  // chain under a migration error; nothing for the others.
  [[nodiscard]] std::vector<std::string> causes() const;
  // "Database(DatabaseError { code: 1, message: \"no such table: brands\" })".
  [[nodiscard]] std::string debug() const;

  friend bool operator==(const SqlError& a, const SqlError& b);

 private:
  Kind kind_;
};

}  // namespace zarn::db
