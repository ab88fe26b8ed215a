#include "brand_documents.hpp"

#include <utility>

#include "zarn/core/brand/migration.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::db::detail {

namespace {

// The stored text decoded as one JSON value and upgraded to the schema this build knows.
std::expected<json::Value, DbError> decode(std::string_view id, std::string_view data_json) {
  auto document = json::parse(data_json);
  if (!document) return std::unexpected(DbError::deserialize(document.error()));
  auto upgraded = core::migration_chain().upgrade(std::move(*document));
  if (!upgraded) {
    std::string text = "brand ";
    text += id;
    text += ": ";
    text += upgraded.error().message();
    return std::unexpected(DbError::invalid_input(std::move(text)));
  }
  return std::move(*upgraded);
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
