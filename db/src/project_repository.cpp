#include "zarn/db/project_repository.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn/db/connection.hpp"

namespace zarn::db {

namespace {

constexpr std::string_view kLoadSql = "SELECT data_json FROM projects WHERE id = ?1";
constexpr std::string_view kListAllSql =
    "SELECT id, name, kind, updated_at FROM projects ORDER BY updated_at DESC, id ASC";
constexpr std::string_view kListOneBrandSql =
    "SELECT id, name, kind, updated_at FROM projects WHERE brand_id = ?1 "
    "ORDER BY updated_at DESC, id ASC";
constexpr std::string_view kBrandOfProjectSql = "SELECT brand_id FROM projects WHERE id = ?1";

// A list row as the statement returned it, before its kind is read.
struct RawRow {
  std::string id;
  std::string name;
  std::string kind;
  std::string updated;
};

std::expected<RawRow, SqlError> read_row(const Statement& st) {
  RawRow row;
  std::string* columns[] = {&row.id, &row.name, &row.kind, &row.updated};
  for (int i = 0; i < 4; ++i) {
    auto text = st.column_text(i);
    if (!text) return std::unexpected(std::move(text).error());
    *columns[i] = std::move(*text);
  }
  return row;
}

// Every row of the list statement, fetched before any is processed.
std::expected<std::vector<RawRow>, SqlError> fetch_rows(Connection& c,
                                                        const std::optional<std::string>& brand) {
  auto st = c.prepare(brand ? kListOneBrandSql : kListAllSql);
  if (!st) return std::unexpected(std::move(st).error());
  if (brand) {
    if (auto bound = st->bind_text(1, *brand); !bound) return std::unexpected(bound.error());
  }
  std::vector<RawRow> rows;
  for (;;) {
    auto more = st->step();
    if (!more) return std::unexpected(std::move(more).error());
    if (!*more) return rows;
    auto row = read_row(*st);
    if (!row) return std::unexpected(std::move(row).error());
    rows.push_back(std::move(*row));
  }
}

// The brand of one project; a row that is not there is the row-not-found error.
std::expected<std::string, SqlError> brand_of(Connection& c, const std::string& project_id) {
  auto st = c.prepare(kBrandOfProjectSql);
  if (!st) return std::unexpected(std::move(st).error());
  if (auto bound = st->bind_text(1, project_id); !bound) return std::unexpected(bound.error());
  auto row = st->step();
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return std::unexpected(SqlError::row_not_found());
  return st->column_text(0);
}

}  // namespace

json::Value ProjectSummary::to_json() const {
  json::Object out;
  out.reserve(5);
  out.append_unchecked("id", id);
  out.append_unchecked("name", name);
  core::Project::serialize_kind(out, kind);
  out.append_unchecked("brandId", brand_id);
  out.append_unchecked("updated", updated);
  return out;
}

boost::asio::awaitable<std::expected<core::Project, DbError>> ProjectRepository::get(
    std::string id) const {
  auto query = [id = std::move(id)](Connection& c) -> std::expected<core::Project, DbError> {
    auto st = c.prepare(kLoadSql);
    if (!st) return std::unexpected(DbError::query(std::move(st).error()));
    if (auto bound = st->bind_text(1, id); !bound) {
      return std::unexpected(DbError::query(std::move(bound).error()));
    }
    auto row = st->step();
    if (!row) return std::unexpected(DbError::query(std::move(row).error()));
    if (!*row) return std::unexpected(DbError::not_found("project " + id));
    auto text = st->column_text(0);
    if (!text) return std::unexpected(DbError::query(std::move(text).error()));
    auto project = core::Project::from_json(*text);
    if (!project) return std::unexpected(DbError::deserialize(std::move(project).error()));
    return std::move(*project);
  };
  co_return co_await db_.with_connection(std::move(query));
}

boost::asio::awaitable<std::expected<std::vector<ProjectSummary>, DbError>> ProjectRepository::list(
    std::optional<std::string> brand_id) const {
  using Result = std::expected<std::vector<ProjectSummary>, DbError>;

  auto fetch = [brand_id](Connection& c) { return fetch_rows(c, brand_id); };
  auto rows = co_await db_.with_connection(std::move(fetch));
  if (!rows) co_return Result(std::unexpect, std::move(rows).error());

  std::vector<ProjectSummary> out;
  out.reserve(rows->size());
  for (RawRow& row : *rows) {
    auto kind = core::from_variant_name(row.kind);
    if (!kind) co_return Result(std::unexpect, DbError::deserialize(std::move(kind).error()));

    std::string brand;
    if (brand_id) {
      brand = *brand_id;
    } else {
      auto lookup = [id = row.id](Connection& c) { return brand_of(c, id); };
      auto found = co_await db_.with_connection(std::move(lookup));
      if (!found) co_return Result(std::unexpect, std::move(found).error());
      brand = std::move(*found);
    }
    out.push_back(ProjectSummary{std::move(row.id), std::move(row.name), *kind, std::move(brand),
                                 std::move(row.updated)});
  }
  co_return out;
}

}  // namespace zarn::db
