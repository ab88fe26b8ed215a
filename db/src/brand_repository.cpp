#include "zarn/db/brand_repository.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "brand_documents.hpp"
#include "query.hpp"
#include "zarn/json/reader.hpp"

namespace zarn::db {

namespace {

constexpr std::string_view kHeadSql = "SELECT revision, data_json FROM brands WHERE id = ?1";
constexpr std::string_view kListSql =
    "SELECT id, name, schema_version, updated_at FROM brands ORDER BY updated_at DESC, id ASC";
constexpr std::string_view kRevisionSql =
    "SELECT data_json FROM brand_revisions WHERE brand_id = ?1 AND revision = ?2";

std::string brand_text(std::string_view id) {
  std::string text = "brand ";
  text += id;
  return text;
}

// A column's text parsed as one JSON value; a column that did not decode is a Query error.
std::expected<json::Value, DbError> parse_json(std::expected<std::string, SqlError> text) {
  if (!text) return std::unexpected(DbError::query(text.error()));
  auto value = json::parse(*text);
  if (!value) return std::unexpected(DbError::deserialize(value.error()));
  return std::move(*value);
}

std::expected<BrandSummary, SqlError> read_summary(const Statement& st) {
  auto columns = text_columns<4>(st);
  if (!columns) return std::unexpected(std::move(columns).error());
  auto& [id, name, schema_version, updated] = *columns;
  return BrandSummary{std::move(id), std::move(name), std::move(schema_version),
                      std::move(updated)};
}

}  // namespace

void BrandDocument::write_to(json::Writer& out) const {
  if (written.empty()) {
    out.value(value);
  } else {
    out.raw(written);
  }
}

BrandRepository::BrandRepository(Database db)
    : db_(std::move(db)), documents_(std::make_unique<detail::BrandDocuments>()) {}

BrandRepository::~BrandRepository() = default;

boost::asio::awaitable<std::expected<BrandHead, DbError>> BrandRepository::load_brand_head(
    std::string id) const {
  struct Row {
    std::int64_t revision;
    std::expected<std::string, SqlError> data_json;
  };
  auto read = [](const Statement& st) -> std::expected<Row, SqlError> {
    auto revision = st.column_int64(0);
    if (!revision) return std::unexpected(std::move(revision).error());
    // A column error names the document as column 0, as a statement reading the document alone
    // would: what the agent reads does not depend on which statement read the document.
    return Row{*revision, st.column_text(1, 0)};
  };
  auto row = co_await query_one(db_, kHeadSql, std::move(read), id);
  auto found = found_or(std::move(row), [&] { return DbError::not_found(brand_text(id)); });
  if (!found) co_return std::unexpected(std::move(found).error());
  if (!found->data_json) {
    co_return BrandHead{found->revision, std::unexpected(DbError::query(found->data_json.error()))};
  }
  co_return BrandHead{found->revision, documents_->current(id, std::move(*found->data_json))};
}

boost::asio::awaitable<std::expected<std::vector<BrandSummary>, DbError>>
BrandRepository::list_brands() const {
  co_return co_await query_all(db_, kListSql, read_summary);
}

boost::asio::awaitable<std::expected<json::Value, DbError>> BrandRepository::load_brand_revision(
    std::string id, std::int64_t revision) const {
  auto read = [](const Statement& st) { return parse_json(st.column_text(0)); };
  auto document = co_await query_one(db_, kRevisionSql, read, id, revision);
  co_return found_or(std::move(document), [&] {
    return DbError::not_found(brand_text(id) + " revision " + std::to_string(revision));
  });
}

}  // namespace zarn::db
