#pragma once
// DbError, the one error type of the storage layer, and ErrorTexts, the form of every error of
// this library: its message, the messages of its causes (nearest first) and its debug text, all
// composed once, when the error is made. Plain values; copies share nothing.
// The messages (here and in sql_error.cpp, migrate_error.cpp) are fixed for compatibility with
// the desktop application and its stored data: never reword them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn/json/error.hpp"

namespace zarn::db {

class ErrorTexts {
 public:
  [[nodiscard]] const std::string& message() const { return message_; }
  [[nodiscard]] const std::vector<std::string>& causes() const { return causes_; }
  [[nodiscard]] const std::string& debug() const { return debug_; }

 protected:
  ErrorTexts(std::string message, std::vector<std::string> causes, std::string debug)
      : message_(std::move(message)), causes_(std::move(causes)), debug_(std::move(debug)) {}

  // The causes of an error that wraps `source`: its message, then its own causes.
  [[nodiscard]] static std::vector<std::string> chain_of(const ErrorTexts& source);

 private:
  std::string message_;
  std::vector<std::string> causes_;
  std::string debug_;
};

class DbError : public ErrorTexts {
 public:
  // The six kinds, in this order.
  enum class Kind { kConnect, kMigrate, kQuery, kNotFound, kInvalidInput, kDeserialize };

  // "failed to connect to SQLite database: {0}", wrapping the SQL layer's error.
  [[nodiscard]] static DbError connect(const ErrorTexts& source);
  // "failed to apply migrations: {0}", wrapping the migration runner's error.
  [[nodiscard]] static DbError migrate(const ErrorTexts& source);
  // "database query failed: {0}", wrapping the SQL layer's error.
  [[nodiscard]] static DbError query(const ErrorTexts& source);
  // "not found: {text}" with "brand {id}", "brand {id} revision {revision}" or "project {id}";
  // no cause.
  [[nodiscard]] static DbError not_found(std::string_view text);
  // "invalid input: {text}"; no cause.
  [[nodiscard]] static DbError invalid_input(std::string_view text);
  // "failed to deserialize value from JSON: {0}", caused by the reader's error.
  [[nodiscard]] static DbError deserialize(const json::Error& error);

  [[nodiscard]] Kind kind() const { return kind_; }
  // debug() is `NotFound("brand acme")`; this form puts the payload on its own line, indented
  // four spaces and followed by a comma: "NotFound(\n    \"brand acme\",\n)".
  [[nodiscard]] std::string debug_pretty() const;

 private:
  // The message is the kind's prefix followed by `carried`.
  DbError(Kind kind, std::string_view carried, std::vector<std::string> causes,
          std::string payload_debug);

  Kind kind_;
  std::string payload_debug_;
};

}  // namespace zarn::db
