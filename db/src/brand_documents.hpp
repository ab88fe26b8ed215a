#pragma once
// The current documents of brands, decoded and upgraded once and kept while their stored text
// stays the same. The text is still read from the database on every call and compared whole, so
// a change made by the desktop application is never missed; what is saved is decoding and
// upgrading a document again. Called on the connections' worker threads, any number at once:
// mutex_ is held only to find or store an entry, never while a text is compared or decoded.

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zarn/db/brand_repository.hpp"
#include "zarn/db/db_error.hpp"

namespace zarn::db::detail {

class BrandDocuments {
 public:
  // The current document of brand `id` whose stored text is `data_json`: the one kept for it
  // when the text is the same, else the text decoded and upgraded now, which is then kept in
  // its place. Deserialize when the text is not one JSON value, InvalidInput
  // "brand {id}: {upgrade error}" when it cannot be upgraded; nothing is kept for an error.
  [[nodiscard]] std::expected<std::shared_ptr<const BrandDocument>, DbError> current(
      const std::string& id, std::string data_json);

  // The documents of this many brands are kept at most.
  static constexpr std::size_t kMaxKept = 32;

 private:
  // Immutable once made, so that it can be compared and handed out outside the lock.
  struct Kept {
    std::string data_json;
    std::shared_ptr<const BrandDocument> document;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Kept>> kept_;  // by brand id; mutex_
};

}  // namespace zarn::db::detail
