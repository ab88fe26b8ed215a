#pragma once
// The project store: read-only queries on `projects`. `get` hands out one typed project
// document, read from its text on the connection's worker thread like every stored document (the
// rule is stated in brand_repository.hpp); `list` lists projects, all or one brand's, newest
// first. Share one repository between any number of tasks; every statement takes a pooled
// connection of its own.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zarn/core/project/project.hpp"
#include "zarn/db/database.hpp"
#include "zarn/db/db_error.hpp"

namespace zarn::db {

// One row of the project list, read from the table's columns, never from the document.
struct ProjectSummary {
  std::string id;    // projects.id
  std::string name;  // projects.name
  // projects.kind
  core::ProjectKind kind = core::ProjectKind::kUi;
  // The brand filter when one was given, else projects.brand_id.
  std::string brand_id;
  std::string updated;  // projects.updated_at, as stored

  friend bool operator==(const ProjectSummary&, const ProjectSummary&) = default;
};

class ProjectRepository {
 public:
  explicit ProjectRepository(Database db) : db_(std::move(db)) {}

  ProjectRepository(const ProjectRepository&) = delete;
  ProjectRepository& operator=(const ProjectRepository&) = delete;

  // The repository must outlive each operation: co_await the call at once.

  // The project whose row id equals `id` byte for byte. NotFound "project {id}" without a row;
  // Query when the statement fails or `data_json` is not text; Deserialize with the reading
  // error (position included) when the document cannot be read.
  [[nodiscard]] boost::asio::awaitable<std::expected<core::Project, DbError>> get(
      std::string id) const;

  // Projects ordered by updated_at (as text) descending, ties by id ascending; only those of
  // `brand_id` when given (an unknown brand simply lists nothing). Without a filter each row's
  // brand is looked up on its own after the list statement has completed, so a project deleted
  // meanwhile fails the list with Query "no rows returned by a query that expected to return
  // at least one row". A kind column holding no known kind is Deserialize "unknown variant ...".
  // Never returns a partial list.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<ProjectSummary>, DbError>> list(
      std::optional<std::string> brand_id) const;

 private:
  Database db_;
};

}  // namespace zarn::db
