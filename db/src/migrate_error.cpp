#include "zarn/db/migrate_error.hpp"

#include <utility>

namespace zarn::db {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

}  // namespace

std::string MigrateError::message() const {
  return std::visit(
      Overloaded{
          [](const Execute& e) { return "while executing migrations: " + e.error.message(); },
          [](const ExecuteMigration& e) {
            return "while executing migration " + std::to_string(e.version) + ": " +
                   e.error.message();
          },
          [](const VersionMissing& e) {
            return "migration " + std::to_string(e.version) +
                   " was previously applied but is missing in the resolved migrations";
          },
          [](const VersionMismatch& e) {
            return "migration " + std::to_string(e.version) +
                   " was previously applied but has been modified";
          },
          [](const Dirty& e) {
            return "migration " + std::to_string(e.version) +
                   " is partially applied; fix and remove row from `" +
                   std::string(kMigrationsTable) + "` table";
          },
      },
      kind_);
}

std::vector<std::string> MigrateError::causes() const {
  const SqlError* source = nullptr;
  if (const auto* e = std::get_if<Execute>(&kind_)) source = &e->error;
  if (const auto* e = std::get_if<ExecuteMigration>(&kind_)) source = &e->error;
  if (source == nullptr) return {};
  std::vector<std::string> out{source->message()};
  for (auto& c : source->causes()) out.push_back(std::move(c));
  return out;
}

std::string MigrateError::debug() const {
  return std::visit(
      Overloaded{
          [](const Execute& e) { return "Execute(" + e.error.debug() + ")"; },
          [](const ExecuteMigration& e) {
            return "ExecuteMigration(" + e.error.debug() + ", " + std::to_string(e.version) +
                   ")";
          },
          [](const VersionMissing& e) {
            return "VersionMissing(" + std::to_string(e.version) + ")";
          },
          [](const VersionMismatch& e) {
            return "VersionMismatch(" + std::to_string(e.version) + ")";
          },
          [](const Dirty& e) { return "Dirty(" + std::to_string(e.version) + ")"; },
      },
      kind_);
}

bool operator==(const MigrateError& a, const MigrateError& b) { return a.kind_ == b.kind_; }

}  // namespace zarn::db
