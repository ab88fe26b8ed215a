#include "zarn/db/brand_repository.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zarn/core/brand/migration.hpp"
#include "zarn/db/connection.hpp"
#include "zarn/json/reader.hpp"

namespace zarn::db {

namespace {

constexpr std::string_view kHeadRevisionSql = "SELECT revision FROM brands WHERE id = ?1";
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

// The single text column of the statement's only row; nullopt when there is no row.
std::expected<std::optional<std::string>, DbError> single_text(Statement& st) {
  auto row = st.step();
  if (!row) return std::unexpected(DbError::query(std::move(row).error()));
  if (!*row) return std::optional<std::string>();
  auto text = st.column_text(0);
  if (!text) return std::unexpected(DbError::query(std::move(text).error()));
  return std::optional<std::string>(std::move(*text));
}

// Parses the whole of `text` as one JSON value.
std::expected<json::Value, DbError> parse_document(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(DbError::deserialize(std::move(value).error()));
  return std::move(*value);
}

}  // namespace

json::Value BrandSummary::to_json() const {
  json::Object out;
  out.append_unchecked("id", id);
  out.append_unchecked("name", name);
  out.append_unchecked("schemaVersion", schema_version);
  out.append_unchecked("updated", updated);
  return out;
}

boost::asio::awaitable<std::expected<std::int64_t, DbError>> BrandRepository::brand_head_revision(
    std::string id) const {
  auto query = [id = std::move(id)](Connection& c) -> std::expected<std::int64_t, DbError> {
    auto st = c.prepare(kHeadRevisionSql);
    if (!st) return std::unexpected(DbError::query(std::move(st).error()));
    if (auto bound = st->bind_text(1, id); !bound) {
      return std::unexpected(DbError::query(std::move(bound).error()));
    }
    auto row = st->step();
    if (!row) return std::unexpected(DbError::query(std::move(row).error()));
    if (!*row) return std::unexpected(DbError::not_found(brand_text(id)));
    auto revision = st->column_int64(0);
    if (!revision) return std::unexpected(DbError::query(std::move(revision).error()));
    return *revision;
  };
  co_return co_await db_.with_connection(std::move(query));
}

boost::asio::awaitable<std::expected<json::Value, DbError>> BrandRepository::load_brand_document(
    std::string id) const {
  auto query = [id = std::move(id)](Connection& c) -> std::expected<json::Value, DbError> {
    auto st = c.prepare(kDocumentSql);
    if (!st) return std::unexpected(DbError::query(std::move(st).error()));
    if (auto bound = st->bind_text(1, id); !bound) {
      return std::unexpected(DbError::query(std::move(bound).error()));
    }
    auto text = single_text(*st);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) return std::unexpected(DbError::not_found(brand_text(id)));
    auto document = parse_document(**text);
    if (!document) return std::unexpected(std::move(document).error());
    auto upgraded = core::migration_chain().upgrade(std::move(*document));
    if (!upgraded) {
      std::string message = brand_text(id);
      message += ": ";
      message += upgraded.error().message();
      return std::unexpected(DbError::invalid_input(std::move(message)));
    }
    return std::move(*upgraded);
  };
  co_return co_await db_.with_connection(std::move(query));
}

boost::asio::awaitable<std::expected<std::vector<BrandSummary>, DbError>>
BrandRepository::list_brands() const {
  auto query = [](Connection& c) -> std::expected<std::vector<BrandSummary>, SqlError> {
    auto st = c.prepare(kListSql);
    if (!st) return std::unexpected(std::move(st).error());
    std::vector<BrandSummary> brands;
    for (;;) {
      auto row = st->step();
      if (!row) return std::unexpected(std::move(row).error());
      if (!*row) break;
      BrandSummary summary;
      std::string* columns[] = {&summary.id, &summary.name, &summary.schema_version,
                                &summary.updated};
      for (int i = 0; i < 4; ++i) {
        auto text = st->column_text(i);
        if (!text) return std::unexpected(std::move(text).error());
        *columns[i] = std::move(*text);
      }
      brands.push_back(std::move(summary));
    }
    return brands;
  };
  co_return co_await db_.with_connection(std::move(query));
}

boost::asio::awaitable<std::expected<json::Value, DbError>> BrandRepository::load_brand_revision(
    std::string id, std::int64_t revision) const {
  auto query = [id = std::move(id),
                revision](Connection& c) -> std::expected<json::Value, DbError> {
    auto st = c.prepare(kRevisionSql);
    if (!st) return std::unexpected(DbError::query(std::move(st).error()));
    if (auto bound = st->bind_text(1, id); !bound) {
      return std::unexpected(DbError::query(std::move(bound).error()));
    }
    if (auto bound = st->bind_int64(2, revision); !bound) {
      return std::unexpected(DbError::query(std::move(bound).error()));
    }
    auto text = single_text(*st);
    if (!text) return std::unexpected(std::move(text).error());
    if (!*text) {
      std::string missing = brand_text(id);
      missing += " revision ";
      missing += std::to_string(revision);
      return std::unexpected(DbError::not_found(std::move(missing)));
    }
    return parse_document(**text);
  };
  co_return co_await db_.with_connection(std::move(query));
}

}  // namespace zarn::db
