#include "brand_documents.hpp"

#include <utility>
#include <variant>

#include "zarn/core/brand/migration.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::db::detail {

namespace {

// The current document of brand `id` from its stored text, or the storage error it makes.
std::expected<json::Value, DbError> decode(std::string_view id, std::string_view data_json) {
  auto document = core::read_brand_document(data_json);
  if (document) return std::move(*document);
  if (auto* not_json = std::get_if<json::Error>(&document.error())) {
    return std::unexpected(DbError::deserialize(*not_json));
  }
  std::string text = "brand ";
  text += id;
  text += ": ";
  text += std::get<core::BrandMigrationError>(document.error()).message();
  return std::unexpected(DbError::invalid_input(std::move(text)));
}

}  // namespace

std::expected<std::shared_ptr<const BrandDocument>, DbError> BrandDocuments::current(
    const std::string& id, std::string data_json) {
  {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(id);
    if (it != kept_.end() && it->second.data_json == data_json) return it->second.document;
  }
  // Decoded and written outside the lock: two calls that race here both do the work, and the
  // later one's document is kept.
  auto value = decode(id, data_json);
  if (!value) return std::unexpected(std::move(value).error());
  auto document = std::make_shared<BrandDocument>();
  document->value = std::move(*value);
  json::Writer(document->written, json::Writer::Style::kIndented, 1).value(document->value);

  std::lock_guard lock(mutex_);
  if (kept_.size() >= kMaxKept && !kept_.contains(id)) kept_.erase(kept_.begin());
  kept_.insert_or_assign(id, Kept{std::move(data_json), document});
  return document;
}

}  // namespace zarn::db::detail
