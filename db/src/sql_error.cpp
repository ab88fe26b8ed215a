#include "zarn/db/sql_error.hpp"

#include <utility>

#include "debug_text.hpp"
#include "zarn/db/migrate_error.hpp"

namespace zarn::db {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

std::string database_text(const SqlError::Database& e) {
  std::string out = "(code: ";
  out += std::to_string(e.code);
  out += ") ";
  out += e.message.empty() ? std::string("<error message unavailable>") : e.message;
  return out;
}

}  // namespace

bool operator==(const SqlError::Migrate& a, const SqlError::Migrate& b) {
  return *a.error == *b.error;
}

SqlError SqlError::database(int code, std::string message) {
  return Database{code, std::move(message)};
}
SqlError SqlError::io(std::string text) { return Io{std::move(text)}; }
SqlError SqlError::configuration(std::string text) { return Configuration{std::move(text)}; }
SqlError SqlError::row_not_found() { return RowNotFound{}; }
SqlError SqlError::column_decode(std::size_t index, std::string source) {
  return ColumnDecode{std::to_string(index), std::move(source)};
}
SqlError SqlError::decode(std::string text) { return Decode{std::move(text)}; }
SqlError SqlError::pool_timed_out() { return PoolTimedOut{}; }
SqlError SqlError::pool_closed() { return PoolClosed{}; }
SqlError SqlError::worker_crashed() { return WorkerCrashed{}; }
SqlError SqlError::migrate(MigrateError error) {
  return Migrate{std::make_shared<const MigrateError>(std::move(error))};
}

std::string SqlError::message() const {
  return std::visit(
      Overloaded{
          [](const Database& e) { return "error returned from database: " + database_text(e); },
          [](const Io& e) { return "error communicating with database: " + e.text; },
          [](const Configuration& e) { return "error with configuration: " + e.text; },
          [](const RowNotFound&) {
            return std::string(
                "no rows returned by a query that expected to return at least one row");
          },
          [](const ColumnDecode& e) {
            return "error occurred while decoding column " + e.index + ": " + e.source;
          },
          [](const Decode& e) { return "error occurred while decoding: " + e.text; },
          [](const PoolTimedOut&) {
            return std::string("pool timed out while waiting for an open connection");
          },
          [](const PoolClosed&) {
            return std::string("attempted to acquire a connection on a closed pool");
          },
          [](const WorkerCrashed&) {
            return std::string("attempted to communicate with a crashed background worker");
          },
          [](const Migrate& e) { return e.error->message(); },
      },
      kind_);
}

std::vector<std::string> SqlError::causes() const {
  return std::visit(
      Overloaded{
          [](const Database& e) { return std::vector<std::string>{database_text(e)}; },
          [](const Io& e) { return std::vector<std::string>{e.text}; },
          [](const Configuration& e) { return std::vector<std::string>{e.text}; },
          [](const ColumnDecode& e) { return std::vector<std::string>{e.source}; },
          [](const Decode& e) { return std::vector<std::string>{e.text}; },
          [](const Migrate& e) {
            std::vector<std::string> out{e.error->message()};
            for (auto& c : e.error->causes()) out.push_back(std::move(c));
            return out;
          },
          [](const auto&) { return std::vector<std::string>{}; },
      },
      kind_);
}

std::string SqlError::debug() const {
  using detail::quote_debug;
  return std::visit(
      Overloaded{
          [](const Database& e) {
            return "Database(DatabaseError { code: " + std::to_string(e.code) +
                   ", message: " + quote_debug(e.message) + " })";
          },
          [](const Io& e) { return "Io(" + quote_debug(e.text) + ")"; },
          [](const Configuration& e) { return "Configuration(" + quote_debug(e.text) + ")"; },
          [](const RowNotFound&) { return std::string("RowNotFound"); },
          [](const ColumnDecode& e) {
            return "ColumnDecode { index: " + quote_debug(e.index) +
                   ", source: " + quote_debug(e.source) + " }";
          },
          [](const Decode& e) { return "Decode(" + quote_debug(e.text) + ")"; },
          [](const PoolTimedOut&) { return std::string("PoolTimedOut"); },
          [](const PoolClosed&) { return std::string("PoolClosed"); },
          [](const WorkerCrashed&) { return std::string("WorkerCrashed"); },
          [](const Migrate& e) { return "Migrate(" + e.error->debug() + ")"; },
      },
      kind_);
}

bool operator==(const SqlError& a, const SqlError& b) { return a.kind_ == b.kind_; }

}  // namespace zarn::db
