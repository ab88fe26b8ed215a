#include "zarn/db/brand_repository.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "query.hpp"
#include "zarn/core/brand/migration.hpp"
#include "zarn/json/reader.hpp"

namespace zarn::db {

namespace {

constexpr std::string_view kHeadRevisionSql = "SELECT revision FROM brands WHERE id = ?1";
constexpr std::string_view kHeadSql = "SELECT revision, data_json FROM brands WHERE id = ?1";
constexpr std::string_view kDocumentSql = "SELECT data_json FROM brands WHERE id = ?1";
constexpr std::string_view kListSql =
    "SELECT id, name, schema_version, updated_at FROM brands ORDER BY updated_at DESC, id ASC";
constexpr std::string_view kRevisionSql =
    "SELECT data_json FROM brand_revisions WHERE brand_id = ?1 AND revision = ?2";

std::string brand_text(std::string_view id) {
  std::string text = "brand ";
  text += id;
  return text;
}

std::expected<std::int64_t, SqlError> read_revision(const Statement& st) {
  return st.column_int64(0);
}

// A column's text parsed as one JSON value; a column that did not decode is a Query error.
std::expected<json::Value, DbError> parse_json(std::expected<std::string, SqlError> text) {
  if (!text) return std::unexpected(DbError::query(text.error()));
  auto value = json::parse(*text);
  if (!value) return std::unexpected(DbError::deserialize(value.error()));
  return std::move(*value);
}

// The current document of brand `id` from a column's text.
std::expected<json::Value, DbError> current_document(std::expected<std::string, SqlError> text,
                                                     std::string_view id) {
  if (!text) return std::unexpected(DbError::query(text.error()));
  return decode_brand_document(id, *text);
}

std::expected<BrandSummary, SqlError> read_summary(const Statement& st) {
  auto columns = text_columns<4>(st);
  if (!columns) return std::unexpected(std::move(columns).error());
  auto& [id, name, schema_version, updated] = *columns;
  return BrandSummary{std::move(id), std::move(name), std::move(schema_version),
                      std::move(updated)};
}

}  // namespace

std::expected<json::Value, DbError> decode_brand_document(std::string_view id,
                                                          std::string_view data_json) {
  auto document = json::parse(data_json);
  if (!document) return std::unexpected(DbError::deserialize(document.error()));
  auto upgraded = core::migration_chain().upgrade(std::move(*document));
  if (!upgraded) {
    return std::unexpected(
        DbError::invalid_input(brand_text(id) + ": " + upgraded.error().message()));
  }
  return std::move(*upgraded);
}

boost::asio::awaitable<std::expected<std::int64_t, DbError>> BrandRepository::brand_head_revision(
    std::string id) const {
  auto head = co_await query_one(db_, kHeadRevisionSql, read_revision, id);
  co_return found_or(std::move(head), [&] { return DbError::not_found(brand_text(id)); });
}

boost::asio::awaitable<std::expected<BrandHead, DbError>> BrandRepository::load_brand_head(
    std::string id) const {
  auto read = [](const Statement& st) -> std::expected<BrandHead, SqlError> {
    auto revision = st.column_int64(0);
    if (!revision) return std::unexpected(std::move(revision).error());
    // Decoding errors name the document as column 0, as load_brand_document's statement does:
    // what the agent reads does not depend on which statement read the document.
    auto text = st.column_text(1, 0);
    if (!text) return BrandHead{*revision, std::unexpected(DbError::query(text.error()))};
    return BrandHead{*revision, std::move(*text)};
  };
  auto head = co_await query_one(db_, kHeadSql, std::move(read), id);
  co_return found_or(std::move(head), [&] { return DbError::not_found(brand_text(id)); });
}

boost::asio::awaitable<std::expected<json::Value, DbError>> BrandRepository::load_brand_document(
    std::string id) const {
  auto read = [id](const Statement& st) { return current_document(st.column_text(0), id); };
  auto document = co_await query_one(db_, kDocumentSql, std::move(read), id);
  co_return found_or(std::move(document), [&] { return DbError::not_found(brand_text(id)); });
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
