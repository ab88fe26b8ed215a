#pragma once
// The brand store: read-only queries on `brands` and `brand_revisions`. The current document is
// handed out upgraded to the brand schema this build understands (in memory only); a stored
// revision is handed out exactly as stored. Share one repository between any number of tasks.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zarn/db/database.hpp"
#include "zarn/db/db_error.hpp"
#include "zarn/json/value.hpp"

namespace zarn::db {

// One row of the brand list.
struct BrandSummary {
  std::string id;              // brands.id
  std::string name;            // brands.name
  std::string schema_version;  // brands.schema_version, not the document's own tag
  std::string updated;         // brands.updated_at

  friend bool operator==(const BrandSummary&, const BrandSummary&) = default;
};

// A brand's head revision and current document, read by one statement, so that the document is
// the head's even while the desktop application writes the brand.
struct BrandHead {
  std::int64_t revision = 0;
  // The current document's text as stored (decode it with decode_brand_document), or the
  // Query error of a column that is not text.
  std::expected<std::string, DbError> data_json;
};

// The current document of brand `id` from its stored text, upgraded to the schema this build
// knows: Deserialize when the text is not one JSON value, InvalidInput
// "brand {id}: {upgrade error}" when it cannot be upgraded.
[[nodiscard]] std::expected<json::Value, DbError> decode_brand_document(std::string_view id,
                                                                        std::string_view data_json);

class BrandRepository {
 public:
  explicit BrandRepository(Database db) : db_(std::move(db)) {}

  BrandRepository(const BrandRepository&) = delete;
  BrandRepository& operator=(const BrandRepository&) = delete;

  // The repository must outlive each operation: co_await the call at once.

  // The brand's head revision. NotFound "brand {id}" without a row; Query when the statement
  // fails or the column is not an integer.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::int64_t, DbError>> brand_head_revision(
      std::string id) const;

  // The brand's head revision with its current document's text. NotFound "brand {id}" without a
  // row; Query when the statement fails or the revision is not an integer. A document that
  // cannot be read is not a failure here: it is reported in BrandHead::data_json.
  [[nodiscard]] boost::asio::awaitable<std::expected<BrandHead, DbError>> load_brand_head(
      std::string id) const;

  // The current document, upgraded. NotFound "brand {id}"; Deserialize when `data_json` is not
  // one JSON value; InvalidInput "brand {id}: {upgrade error}" when it cannot be upgraded.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, DbError>> load_brand_document(
      std::string id) const;

  // Every brand, most recently updated first (updated_at compared as text), ties by id.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<BrandSummary>, DbError>>
  list_brands() const;

  // The stored snapshot of one revision, parsed but neither checked nor upgraded: any JSON
  // value. NotFound "brand {id} revision {revision}"; Deserialize when it is not JSON.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, DbError>> load_brand_revision(
      std::string id, std::int64_t revision) const;

 private:
  Database db_;
};

}  // namespace zarn::db
