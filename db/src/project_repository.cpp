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

std::expected<std::string, SqlError> read_text(const Statement& st) { return st.column_text(0); }

std::expected<core::Project, DbError> read_project(const Statement& st) {
  return decoded_column(st, 0, core::Project::from_json);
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
  // One trip to a connection's thread for the whole list: the list statement, then, without a
  // filter, the brand lookups one after another, each a statement of its own outside any
  // transaction, so that each sees the table as it is when it runs.
  auto list = [brand_id = std::move(brand_id)](Connection& conn) -> Result {
    // All rows are fetched before any is processed.
    auto read_row = text_columns<4>;
    auto rows =
        brand_id ? detail::fetch_rows(conn, kListOneBrandSql, detail::kAllRows, read_row, *brand_id)
                 : detail::fetch_rows(conn, kListAllSql, detail::kAllRows, read_row);
    if (!rows) return Result(std::unexpect, std::move(rows).error());

    std::vector<ProjectSummary> out;
    out.reserve(rows->size());
    auto read_brand = read_text;
    for (auto& [id, name, kind_name, updated] : *rows) {
      auto kind = core::from_variant_name(kind_name);
      if (!kind) return Result(std::unexpect, DbError::deserialize(kind.error()));

      std::string brand;
      if (brand_id) {
        brand = *brand_id;
      } else {
        // A row deleted since the list statement fails the list.
        auto found = detail::fetch_rows(conn, kBrandOfProjectSql, 1, read_brand, id);
        if (!found) return Result(std::unexpect, std::move(found).error());
        if (found->empty()) return Result(std::unexpect, DbError::query(SqlError::row_not_found()));
        brand = std::move(found->front());
      }
      out.push_back(ProjectSummary{std::move(id), std::move(name), *kind, std::move(brand),
                                   std::move(updated)});
    }
    return out;
  };
  co_return co_await with_connection(db_, std::move(list));
}

}  // namespace zarn::db
