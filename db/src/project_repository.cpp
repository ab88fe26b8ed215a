#include "zarn/db/project_repository.hpp"

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query.hpp"

namespace zarn::db {

namespace {

constexpr std::string_view kLoadSql = "SELECT data_json FROM projects WHERE id = ?1";
constexpr std::string_view kListAllSql =
    "SELECT id, name, kind, updated_at FROM projects ORDER BY updated_at DESC, id ASC";
constexpr std::string_view kListOneBrandSql =
    "SELECT id, name, kind, updated_at FROM projects WHERE brand_id = ?1 "
    "ORDER BY updated_at DESC, id ASC";
constexpr std::string_view kBrandOfProjectSql = "SELECT brand_id FROM projects WHERE id = ?1";

// A list row as the statement returned it: id, name, kind and updated_at, the kind not yet
// read.
using RawRow = std::array<std::string, 4>;

std::expected<std::string, SqlError> read_text(const Statement& st) { return st.column_text(0); }

std::expected<core::Project, DbError> read_project(const Statement& st) {
  auto text = st.column_text(0);
  if (!text) return std::unexpected(DbError::query(text.error()));
  auto project = core::Project::from_json(*text);
  if (!project) return std::unexpected(DbError::deserialize(project.error()));
  return std::move(*project);
}

}  // namespace

boost::asio::awaitable<std::expected<core::Project, DbError>> ProjectRepository::get(
    std::string id) const {
  auto project = co_await query_one(db_, kLoadSql, read_project, id);
  co_return found_or(std::move(project), [&] { return DbError::not_found("project " + id); });
}

boost::asio::awaitable<std::expected<std::vector<ProjectSummary>, DbError>> ProjectRepository::list(
    std::optional<std::string> brand_id) const {
  using Result = std::expected<std::vector<ProjectSummary>, DbError>;

  // All rows are fetched before any is processed.
  std::expected<std::vector<RawRow>, DbError> rows;
  if (brand_id) {
    rows = co_await query_all(db_, kListOneBrandSql, text_columns<4>, *brand_id);
  } else {
    rows = co_await query_all(db_, kListAllSql, text_columns<4>);
  }
  if (!rows) co_return Result(std::unexpect, std::move(rows).error());

  std::vector<ProjectSummary> out;
  out.reserve(rows->size());
  for (auto& [id, name, kind_name, updated] : *rows) {
    auto kind = core::from_variant_name(kind_name);
    if (!kind) co_return Result(std::unexpect, DbError::deserialize(kind.error()));

    std::string brand;
    if (brand_id) {
      brand = *brand_id;
    } else {
      // One statement per row, after the list statement has completed: a row deleted meanwhile
      // fails the list.
      auto found = co_await query_one(db_, kBrandOfProjectSql, read_text, id);
      auto lookup =
          found_or(std::move(found), [] { return DbError::query(SqlError::row_not_found()); });
      if (!lookup) co_return Result(std::unexpect, std::move(lookup).error());
      brand = std::move(*lookup);
    }
    out.push_back(ProjectSummary{std::move(id), std::move(name), *kind, std::move(brand),
                                 std::move(updated)});
  }
  co_return out;
}

}  // namespace zarn::db
