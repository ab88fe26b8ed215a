#include "brand_documents.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "zarn/core/brand/migration.hpp"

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
  std::shared_ptr<const Kept> kept;
  {
    std::lock_guard lock(mutex_);
    if (auto it = kept_.find(id); it != kept_.end()) kept = it->second;
  }
  if (kept && kept->data_json == data_json) return kept->document;

  // Two calls that race here both decode, and the later one's document is kept.
  auto value = decode(id, data_json);
  if (!value) return std::unexpected(std::move(value).error());
  auto document = std::make_shared<const BrandDocument>(std::move(*value));
  auto fresh = std::make_shared<const Kept>(Kept{std::move(data_json), document});

  // What the new entry replaces is released after the lock: it may be a large tree.
  std::shared_ptr<const Kept> released;
  {
    std::lock_guard lock(mutex_);
    if (auto it = kept_.find(id); it != kept_.end()) {
      released = std::exchange(it->second, std::move(fresh));
    } else {
      if (kept_.size() >= kMaxKept) {
        released = std::move(kept_.begin()->second);
        kept_.erase(kept_.begin());
      }
      kept_.emplace(id, std::move(fresh));
    }
  }
  return document;
}

}  // namespace zarn::db::detail
