#include "tools/brand_documents.hpp"

#include <utility>

#include "zarn/db/brand_repository.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

void BrandDocument::write_to(json::Writer& out) const {
  if (written.empty()) {
    out.value(value);
  } else {
    out.raw(written);
  }
}

std::expected<std::shared_ptr<const BrandDocument>, db::DbError> BrandDocuments::current(
    const std::string& id, std::string data_json) {
  {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(id);
    if (it != kept_.end() && it->second.data_json == data_json) return it->second.document;
  }
  // Decoded and written outside the lock: two calls that race here both do the work, and the
  // later one's document is kept.
  auto value = db::decode_brand_document(id, data_json);
  if (!value) return std::unexpected(std::move(value).error());
  auto document = std::make_shared<BrandDocument>();
  document->value = std::move(*value);
  json::Writer(document->written, json::Writer::Style::kIndented, 1).value(document->value);

  std::lock_guard lock(mutex_);
  if (kept_.size() >= kMaxKept && !kept_.contains(id)) kept_.erase(kept_.begin());
  kept_.insert_or_assign(id, Kept{std::move(data_json), document});
  return document;
}

}  // namespace zarn::mcp
