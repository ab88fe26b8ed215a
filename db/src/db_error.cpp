#include "zarn/db/db_error.hpp"

#include <utility>

#include "debug_text.hpp"

namespace zarn::db {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string json_error_debug(const json::Error& e) {
  std::string out = "Error { message: " + detail::quote_debug(e.message);
  if (!e.path.empty()) out += ", path: " + detail::quote_debug(e.path);
  out += ", line: " + std::to_string(e.line) + ", column: " + std::to_string(e.column) + " }";
  return out;
}

template <class E>
std::vector<std::string> chain_of(const E& e) {
  std::vector<std::string> out{e.message()};
  for (auto& c : e.causes()) out.push_back(std::move(c));
  return out;
}

// The variant's name and the debug text of its payload.
std::pair<std::string_view, std::string> debug_parts(const DbError::Kind& kind) {
  using detail::quote_debug;
  return std::visit(
      Overloaded{
          [](const DbError::Connect& e) {
            return std::pair<std::string_view, std::string>("Connect", e.error.debug());
          },
          [](const DbError::Migrate& e) {
            return std::pair<std::string_view, std::string>("Migrate", e.error.debug());
          },
          [](const DbError::Query& e) {
            return std::pair<std::string_view, std::string>("Query", e.error.debug());
          },
          [](const DbError::NotFound& e) {
            return std::pair<std::string_view, std::string>("NotFound", quote_debug(e.text));
          },
          [](const DbError::InvalidInput& e) {
            return std::pair<std::string_view, std::string>("InvalidInput",
                                                            quote_debug(e.text));
          },
          [](const DbError::Deserialize& e) {
            return std::pair<std::string_view, std::string>("Deserialize",
                                                            json_error_debug(e.error));
          },
      },
      kind);
}

}  // namespace

std::string DbError::message() const {
  return std::visit(
      Overloaded{
          [](const Connect& e) {
            return "failed to connect to SQLite database: " + e.error.message();
          },
          [](const Migrate& e) { return "failed to apply migrations: " + e.error.message(); },
          [](const Query& e) { return "database query failed: " + e.error.message(); },
          [](const NotFound& e) { return "not found: " + e.text; },
          [](const InvalidInput& e) { return "invalid input: " + e.text; },
          [](const Deserialize& e) {
            return "failed to deserialize value from JSON: " + e.error.to_string();
          },
      },
      kind_);
}

std::vector<std::string> DbError::causes() const {
  return std::visit(
      Overloaded{
          [](const Connect& e) { return chain_of(e.error); },
          [](const Migrate& e) { return chain_of(e.error); },
          [](const Query& e) { return chain_of(e.error); },
          [](const NotFound&) { return std::vector<std::string>{}; },
          [](const InvalidInput&) { return std::vector<std::string>{}; },
          [](const Deserialize& e) { return std::vector<std::string>{e.error.to_string()}; },
      },
      kind_);
}

std::string DbError::debug() const {
  auto [name, payload] = debug_parts(kind_);
  std::string out(name);
  out += '(';
  out += payload;
  out += ')';
  return out;
}

std::string DbError::debug_pretty() const {
  auto [name, payload] = debug_parts(kind_);
  std::string out(name);
  out += "(\n    ";
  out += payload;
  out += ",\n)";
  return out;
}

}  // namespace zarn::db
