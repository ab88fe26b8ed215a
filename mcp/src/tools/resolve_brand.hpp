#pragma once
// Brand target resolution with per-process revision pinning: the first read of a brand pins it
// to its head revision, later reads serve that revision's stored snapshot until a refresh, so
// an agent sees one revision of a brand while the user edits it meanwhile.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/result.hpp"
#include "tools/session_state.hpp"
#include "zarn/db/brand_repository.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

struct ResolvedBrand {
  std::string brand_id;
  // The current document (upgraded), shared with every call that serves the same stored text,
  // or a stored snapshot exactly as stored; never null once resolved.
  std::shared_ptr<const db::BrandDocument> document;
  std::int64_t served_revision = 0;
  std::int64_t head_revision = 0;
  TargetSource source = TargetSource::kArgument;

  // {brandId, brandName, source, brandRevision, brandHeadRevision[, revisionNote]}; the note
  // only when the head is ahead of the served revision.
  [[nodiscard]] json::Value to_json() const;
  // Whether the document served is the brand's current one rather than an older snapshot.
  [[nodiscard]] bool serves_head() const { return served_revision == head_revision; }
};

// The text of `revisionNote`.
[[nodiscard]] std::string revision_note(std::int64_t served, std::int64_t head);

// Resolves `brand_id`, or the session's active brand when none is given, and loads the
// revision this process serves for it. Every failure is ToolError::Failed with the storage
// error's message; a failed head read leaves the pins untouched. No lock is held while the
// database is read.
[[nodiscard]] boost::asio::awaitable<std::expected<ResolvedBrand, ToolError>> resolve_brand(
    std::shared_ptr<const db::BrandRepository> brands, std::shared_ptr<SessionState> session,
    std::optional<std::string> brand_id, bool refresh);

}  // namespace zarn::mcp
