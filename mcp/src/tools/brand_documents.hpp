#pragma once
// The current documents of brands, decoded, upgraded and written once, and kept while their
// stored text stays the same. The text is still read from the database on every call and
// compared whole, so a change made by the desktop application is never missed; what is saved is
// decoding, upgrading and writing a document again. Thread safety: any number of calls at once.

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zarn/db/db_error.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

// A brand document as a tool serves it. Immutable once made; shared by every call that serves it.
struct BrandDocument {
  json::Value value;
  // `value` written in the indented form at depth 1, as it stands in a
  // tool's {resolvedTarget, result}; empty when not written yet.
  std::string written;

  // `written`, or `value` written now when it is not.
  void write_to(json::Writer& out) const;
};

class BrandDocuments {
 public:
  // The current document of brand `id` whose stored text is `data_json`: the one kept for it
  // when the text is the same, else the text decoded and upgraded now, which is then kept in
  // its place. The error is that of db::decode_brand_document; nothing is kept for it.
  [[nodiscard]] std::expected<std::shared_ptr<const BrandDocument>, db::DbError> current(
      const std::string& id, std::string data_json);

  // The documents of this many brands are kept at most.
  static constexpr std::size_t kMaxKept = 32;

 private:
  struct Kept {
    std::string data_json;
    std::shared_ptr<const BrandDocument> document;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;  // by brand id; guarded by mutex_
};

}  // namespace zarn::mcp
