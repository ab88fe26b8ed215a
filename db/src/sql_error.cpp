#include "sql_error.hpp"

#include <utility>
#include <vector>

#include "error_text.hpp"
#include "migrate_error.hpp"

namespace zarn::db {

using detail::quote_debug;

SqlError SqlError::database(int code, std::string_view message) {
  std::string source = "(code: " + std::to_string(code) + ") ";
  source += message.empty() ? std::string_view("<error message unavailable>") : message;
  return SqlError("error returned from database: " + source, {source},
                  "Database(DatabaseError { code: " + std::to_string(code) +
                      ", message: " + quote_debug(message) + " })");
}

SqlError SqlError::io(std::string_view text) {
  return SqlError("error communicating with database: " + std::string(text), {std::string(text)},
                  "Io(" + quote_debug(text) + ")");
}

SqlError SqlError::configuration(std::string_view text) {
  return SqlError("error with configuration: " + std::string(text), {std::string(text)},
                  "Configuration(" + quote_debug(text) + ")");
}

SqlError SqlError::row_not_found() {
  return SqlError("no rows returned by a query that expected to return at least one row", {},
                  "RowNotFound");
}

SqlError SqlError::column_decode(std::size_t index, std::string_view source) {
  const std::string column = std::to_string(index);
  return SqlError(
      "error occurred while decoding column " + column + ": " + std::string(source),
      {std::string(source)},
      "ColumnDecode { index: " + quote_debug(column) + ", source: " + quote_debug(source) + " }");
}

SqlError SqlError::decode(std::string_view text) {
  return SqlError("error occurred while decoding: " + std::string(text), {std::string(text)},
                  "Decode(" + quote_debug(text) + ")");
}

SqlError SqlError::pool_timed_out() {
  return SqlError("pool timed out while waiting for an open connection", {}, "PoolTimedOut");
}

SqlError SqlError::pool_closed() {
  return SqlError("attempted to acquire a connection on a closed pool", {}, "PoolClosed");
}

SqlError SqlError::worker_crashed() {
  return SqlError("attempted to communicate with a crashed background worker", {}, "WorkerCrashed");
}

SqlError SqlError::migrate(const MigrateError& error) {
  return SqlError(error.message(), chain_of(error), "Migrate(" + error.debug() + ")");
}

}  // namespace zarn::db
