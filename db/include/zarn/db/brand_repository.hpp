#pragma once
// The brand store: read-only queries on `brands` and `brand_revisions`. The current document is
// handed out decoded and upgraded to the brand schema this build understands (in memory only); a
// stored revision is handed out exactly as stored. Share one repository between any number of
// tasks.
//
// Where stored documents are decoded: every document this library hands out (a brand's current
// document, parsed and upgraded; a stored revision, parsed; a project, read into its record) is
// decoded on the worker thread of the pooled connection that read its text, before the query
// completes. The awaiting coroutine resumes with the decoded value or the error and never
// decodes: a large document costs the I/O thread that asked for it only what it does with the
// value.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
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

// A brand document: an untyped JSON value that keeps the keys it was stored with, in their order.
using BrandDocument = json::Value;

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
  // head itself: a pinned older revision may still be served. Immutable; while the stored text
  // stays the same, every load hands out this same object.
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
  // decoded once for as long as its stored text stays the same: the text is read and compared
  // whole on every call, so an edit is never missed.
  [[nodiscard]] boost::asio::awaitable<std::expected<BrandHead, DbError>> load_brand_head(
      std::string id) const;

  // Every brand, most recently updated first (updated_at compared as text), ties by id.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<BrandSummary>, DbError>>
  list_brands() const;

  // The stored snapshot of one revision, parsed but neither checked nor upgraded: any JSON
  // value. NotFound "brand {id} revision {revision}"; Deserialize when it is not JSON. Decoded
  // anew on every call.
  [[nodiscard]] boost::asio::awaitable<std::expected<BrandDocument, DbError>> load_brand_revision(
      std::string id, std::int64_t revision) const;

 private:
  Database db_;
  // Shared with the queries' worker-side functions, which use it on the connections' threads.
  std::shared_ptr<detail::BrandDocuments> documents_;
};

}  // namespace zarn::db
