/*
 * Reads brands from the `brands` and `brand_revisions` tables through the pooled queries of
 * query.hpp. The head query reads a brand's revision and stored text in one row, and the text
 * becomes a document on the connection's worker thread through the shared BrandDocuments cache,
 * which decodes and upgrades it only when the text differs from the one it kept. A document that
 * cannot be read still yields a head with its revision, the error carried in its document.
 * Summaries come from columns alone; a past revision is parsed as plain JSON, neither upgraded nor
 * cached.
 */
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

// Each of the four columns must be UTF-8 text, or the whole row fails with that column's decode
// error.
std::expected<BrandSummary, SqlError> read_summary(const Statement& st) {
  auto columns = text_columns<4>(st);
  if (!columns) return std::unexpected(std::move(columns).error());
  auto& [id, name, schema_version, updated] = *columns;
  return BrandSummary{std::move(id), std::move(name), std::move(schema_version),
                      std::move(updated)};
}

}  // namespace

// Held by shared pointer so the read lambda can copy it and keep the cache alive on the worker
// thread.
BrandRepository::BrandRepository(Database db)
    : db_(std::move(db)), documents_(std::make_shared<detail::BrandDocuments>()) {}

BrandRepository::~BrandRepository() = default;

boost::asio::awaitable<std::expected<BrandHead, DbError>> BrandRepository::load_brand_head(
    std::string id) const {
  // Runs on the connection's thread: the document is decoded there, with the row.
  auto read = [documents = documents_,
               id](const Statement& st) -> std::expected<BrandHead, SqlError> {
    auto revision = st.column_int64(0);
    if (!revision) return std::unexpected(std::move(revision).error());
    // A column error names the document as column 0, as a statement reading the document alone
    // would: what the agent reads does not depend on which statement read the document.
    auto data_json = st.column_text(1, 0);
    if (!data_json) {
      // A bad document column fails only the document, as a Query error: the revision is still
      // returned.
      return BrandHead{*revision, std::unexpected(DbError::query(data_json.error()))};
    }
    return BrandHead{*revision, documents->current(id, std::move(*data_json))};
  };
  auto head = co_await query_one(db_, kHeadSql, std::move(read), id);
  // The lambda builds the NotFound error only when it is needed, e.g. "brand b1" for id "b1".
  co_return found_or(std::move(head), [&] { return DbError::not_found(brand_text(id)); });
}

boost::asio::awaitable<std::expected<std::vector<BrandSummary>, DbError>>
BrandRepository::list_brands() const {
  co_return co_await query_all(db_, kListSql, read_summary);
}

boost::asio::awaitable<std::expected<BrandDocument, DbError>> BrandRepository::load_brand_revision(
    std::string id, std::int64_t revision) const {
  auto read = [](const Statement& st) { return decoded_column(st, 0, json::parse); };
  auto document = co_await query_one(db_, kRevisionSql, read, id, revision);
  co_return found_or(std::move(document), [&] {
    // For example, id "b1" and revision 3 give "brand b1 revision 3".
    return DbError::not_found(brand_text(id) + " revision " + std::to_string(revision));
  });
}

}  // namespace zarn::db
