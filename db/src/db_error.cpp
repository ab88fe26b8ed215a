/*
 * Builds DbError's message, cause chain and debug text when it is made, from a table of kind names
 * and message prefixes. For example, not_found("user 7") has the message "not found: user 7", no
 * causes and the debug text NotFound("user 7"). connect, migrate and query wrap another error:
 * they prefix its message, list that message ahead of its own causes, and nest its debug text.
 */
#include "zarn/db/db_error.hpp"

#include <utility>

#include "zarn/base/debug_quote.hpp"

namespace zarn::db {
namespace {

struct KindText {
  std::string_view name;    // in debug text
  std::string_view prefix;  // of the message
};

// In the order of DbError::Kind.
constexpr KindText kKindTexts[] = {
    {"Connect", "failed to connect to SQLite database: "},
    {"Migrate", "failed to apply migrations: "},
    {"Query", "database query failed: "},
    {"NotFound", "not found: "},
    {"InvalidInput", "invalid input: "},
    {"Deserialize", "failed to deserialize value from JSON: "},
};

// The Kind's integer value is the index into kKindTexts.
const KindText& text_of(DbError::Kind kind) { return kKindTexts[static_cast<int>(kind)]; }

std::string json_error_debug(const json::Error& e) {
  std::string out = "Error { message: " + base::debug_quoted(e.message);
  if (!e.path.empty()) out += ", path: " + base::debug_quoted(e.path);
  out += ", line: " + std::to_string(e.line) + ", column: " + std::to_string(e.column) + " }";
  return out;
}

}  // namespace

// A source with message M and causes [C1, C2] gives [M, C1, C2].
std::vector<std::string> ErrorTexts::chain_of(const ErrorTexts& source) {
  std::vector<std::string> out;
  out.reserve(source.causes().size() + 1);
  out.push_back(source.message());
  out.insert(out.end(), source.causes().begin(), source.causes().end());
  return out;
}

// The message is prefix followed by carried, and the debug text is name(payload). payload_debug_
// is kept for debug_pretty.
DbError::DbError(Kind kind, std::string_view carried, std::vector<std::string> causes,
                 std::string payload_debug)
    : ErrorTexts(std::string(text_of(kind).prefix).append(carried), std::move(causes),
                 std::string(text_of(kind).name) + "(" + payload_debug + ")"),
      kind_(kind),
      payload_debug_(std::move(payload_debug)) {}

DbError DbError::connect(const ErrorTexts& source) {
  return DbError(Kind::kConnect, source.message(), chain_of(source), source.debug());
}

DbError DbError::migrate(const ErrorTexts& source) {
  return DbError(Kind::kMigrate, source.message(), chain_of(source), source.debug());
}

DbError DbError::query(const ErrorTexts& source) {
  return DbError(Kind::kQuery, source.message(), chain_of(source), source.debug());
}

DbError DbError::not_found(std::string_view text) {
  return DbError(Kind::kNotFound, text, {}, base::debug_quoted(text));
}

DbError DbError::invalid_input(std::string_view text) {
  return DbError(Kind::kInvalidInput, text, {}, base::debug_quoted(text));
}

DbError DbError::deserialize(const json::Error& error) {
  std::string text = error.to_string();
  // The JSON error's text is both the carried message and the single cause.
  return DbError(Kind::kDeserialize, text, {text}, json_error_debug(error));
}

// A NotFound whose payload is "x" gives NotFound, an opening parenthesis, a newline, four spaces,
// "x", a comma, a newline and a closing parenthesis.
std::string DbError::debug_pretty() const {
  std::string out(text_of(kind_).name);
  out += "(\n    ";
  out += payload_debug_;
  out += ",\n)";
  return out;
}

}  // namespace zarn::db
