#include "tools/written_documents.hpp"

#include <optional>
#include <utility>

namespace zarn::mcp {

std::string WrittenDocuments::write_member(const db::BrandDocument& document) {
  std::string text;
  json::Writer(text, json::Writer::Style::kIndented, 1).value(document);
  return text;
}

json::Written WrittenDocuments::member_text(
    const std::string& brand_id, const std::shared_ptr<const db::BrandDocument>& document) {
  {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(brand_id);
    if (it != kept_.end() && it->second.document.lock() == document) return it->second.text;
  }
  // Written outside the lock: two calls that race here both write, and the later text is kept.
  json::Written text(write_member(*document));

  // What the new entry replaces is released after the lock: it may be a long text.
  std::optional<Kept> released;
  {
    std::lock_guard lock(mutex_);
    if (auto it = kept_.find(brand_id); it != kept_.end()) {
      released.emplace(std::exchange(it->second, Kept{document, text}));
    } else {
      if (kept_.size() >= kMaxKept) {
        released.emplace(std::move(kept_.begin()->second));
        kept_.erase(kept_.begin());
      }
      kept_.emplace(brand_id, Kept{document, text});
    }
  }
  return text;
}

}  // namespace zarn::mcp
