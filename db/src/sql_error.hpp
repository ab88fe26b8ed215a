#pragma once
// The SQL layer's error: what SQLite, the connection pool or a column decode reported. Its
// texts are composed when it is made (see ErrorTexts).

#include <cstddef>
#include <string>
#include <string_view>

#include "zarn/db/db_error.hpp"

namespace zarn::db {

class MigrateError;

class SqlError : public ErrorTexts {
 public:
  // "error returned from database: (code: {code}) {message}", SQLite's extended result code
  // and message ("<error message unavailable>" when it gave none).
  [[nodiscard]] static SqlError database(int code, std::string_view message);
  // "error communicating with database: {text}".
  [[nodiscard]] static SqlError io(std::string_view text);
  // "error with configuration: {text}".
  [[nodiscard]] static SqlError configuration(std::string_view text);
  // A query that must return a row returned none.
  [[nodiscard]] static SqlError row_not_found();
  // "error occurred while decoding column {index}: {source}".
  [[nodiscard]] static SqlError column_decode(std::size_t index, std::string_view source);
  // "error occurred while decoding: {text}".
  [[nodiscard]] static SqlError decode(std::string_view text);
  [[nodiscard]] static SqlError pool_timed_out();
  [[nodiscard]] static SqlError pool_closed();
  [[nodiscard]] static SqlError worker_crashed();
  // The runner's message; the runner's error is also its cause.
  [[nodiscard]] static SqlError migrate(const MigrateError& error);

 private:
  using ErrorTexts::ErrorTexts;
};

}  // namespace zarn::db
