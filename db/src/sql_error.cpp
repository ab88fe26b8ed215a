/*
 * Builds each SQL-layer error from its parts. Every factory hands ErrorTexts three texts: the full
 * display message, a list holding only the inner source text (empty when the error has none), and
 * a debug-style rendering in which the free text is passed through debug_quoted.
 */
#include "sql_error.hpp"

#include <utility>
#include <vector>

#include "migrate_error.hpp"
#include "zarn/base/debug_quote.hpp"

namespace zarn::db {

using base::debug_quoted;

// For code 1 and "no such table: brand_revisions", source is "(code: 1) no such table:
// brand_revisions", so the message reads "error returned from database: (code: 1) no such table:
// brand_revisions". The debug form quotes the raw message, so the placeholder for a missing
// message appears only in the first two texts.
SqlError SqlError::database(int code, std::string_view message) {
  std::string source = "(code: " + std::to_string(code) + ") ";
  source += message.empty() ? std::string_view("<error message unavailable>") : message;
  return SqlError("error returned from database: " + source, {source},
                  "Database(DatabaseError { code: " + std::to_string(code) +
                      ", message: " + debug_quoted(message) + " })");
}

SqlError SqlError::io(std::string_view text) {
  return SqlError("error communicating with database: " + std::string(text), {std::string(text)},
                  "Io(" + debug_quoted(text) + ")");
}

SqlError SqlError::configuration(std::string_view text) {
  return SqlError("error with configuration: " + std::string(text), {std::string(text)},
                  "Configuration(" + debug_quoted(text) + ")");
}

SqlError SqlError::row_not_found() {
  return SqlError("no rows returned by a query that expected to return at least one row", {},
                  "RowNotFound");
}

// The index becomes a string once and is used twice: plain in the message, quoted in the debug
// form.
SqlError SqlError::column_decode(std::size_t index, std::string_view source) {
  const std::string column = std::to_string(index);
  return SqlError(
      "error occurred while decoding column " + column + ": " + std::string(source),
      {std::string(source)},
      "ColumnDecode { index: " + debug_quoted(column) + ", source: " + debug_quoted(source) + " }");
}

SqlError SqlError::decode(std::string_view text) {
  return SqlError("error occurred while decoding: " + std::string(text), {std::string(text)},
                  "Decode(" + debug_quoted(text) + ")");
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

// The message and the causes come from the runner's error unchanged, with its chain_of result as
// the causes; only the debug form is wrapped.
SqlError SqlError::migrate(const MigrateError& error) {
  return SqlError(error.message(), chain_of(error), "Migrate(" + error.debug() + ")");
}

}  // namespace zarn::db
