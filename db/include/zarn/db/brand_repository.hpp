#pragma once
// The brand store: read-only queries on `brands` and `brand_revisions`. The current document is
// handed out decoded and upgraded to the brand schema this build understands (in memory only); a
// stored revision is handed out exactly as stored. Share one repository between any number of
// tasks.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zarn/db/database.hpp"
#include "zarn/db/db_error.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::db {

// One row of the brand list.
struct BrandSummary {
  std::string id;              // brands.id
  std::string name;            // brands.name
  std::string schema_version;  // brands.schema_version, not the document's own tag
  std::string updated;         // brands.updated_at

  friend bool operator==(const BrandSummary&, const BrandSummary&) = default;
};

// A brand document as the tools serve it. Immutable once made; shared by every call that
// serves it.
struct BrandDocument {
  json::Value value;
  // `value` in the indented form as it stands as a member of an indented object (depth 1);
  // empty when not written yet.
  std::string written;

  // `written`, or `value` written now when it is not.
  void write_to(json::Writer& out) const;
};

namespace detail {
class BrandDocuments;
}  // namespace detail

// A brand's head revision and its current document, read by one statement, so that the
// document is the head's even while the desktop application writes the brand.
struct BrandHead {
  std::int64_t revision = 0;
  // The current document, upgraded to the schema this build knows, or why it cannot be served:
  // Query for a column that is not text, Deserialize when the text is not one JSON value,
  // InvalidInput "brand {id}: {upgrade error}" when it cannot be upgraded. Not a failure of the
  // head itself: a pinned older revision may still be served.
  std::expected<std::shared_ptr<const BrandDocument>, DbError> current;
};

class BrandRepository {
 public:
  explicit BrandRepository(Database db);
  ~BrandRepository();

  BrandRepository(const BrandRepository&) = delete;
  BrandRepository& operator=(const BrandRepository&) = delete;

  // The repository must outlive each operation: co_await the call at once.

  // The brand's head revision with its current document. NotFound "brand {id}" without a row;
  // Query when the statement fails or the revision is not an integer. The current document is
  // decoded once for as long as its stored text stays the same.
  [[nodiscard]] boost::asio::awaitable<std::expected<BrandHead, DbError>> load_brand_head(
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
  std::unique_ptr<detail::BrandDocuments> documents_;
};

}  // namespace zarn::db
