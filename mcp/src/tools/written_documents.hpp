#pragma once
// Brand documents written as the `result` member of a brand tool's reply (indented JSON standing
// at depth 1), kept per brand for as long as the brand store hands out the same decoded
// document, so that serving an unchanged brand again splices the text instead of writing the
// tree. Thread safety: any number of calls at once, from any thread; mutex_ is held only to find
// or store an entry, never while a document is written.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "zarn/db/brand_repository.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

class WrittenDocuments {
 public:
  WrittenDocuments() = default;
  WrittenDocuments(const WrittenDocuments&) = delete;
  WrittenDocuments& operator=(const WrittenDocuments&) = delete;

  // `document`, brand `brand_id`'s current document as the store handed it out, written as a
  // member at depth 1: the text kept for the brand when it was written from this very object,
  // else written now and kept in its place.
  [[nodiscard]] json::Written member_text(const std::string& brand_id,
                                          const std::shared_ptr<const db::BrandDocument>& document);

  // `document` written as a member at depth 1, kept nowhere.
  [[nodiscard]] static std::string write_member(const db::BrandDocument& document);

  // The texts of this many brands are kept at most.
  static constexpr std::size_t kMaxKept = 32;

 private:
  struct Kept {
    // Which document the text was written from. A weak reference does not keep a document the
    // store has dropped alive, and pins its control block, so no later document can look like it.
    std::weak_ptr<const db::BrandDocument> document;
    json::Written text;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, Kept> kept_;  // by brand id; guarded by mutex_
};

}  // namespace zarn::mcp
